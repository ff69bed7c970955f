/*
 * Exports hand-built query results into a temporary directory, then compares the returned status
 * and the bytes on disk with exact expectations. Failures come from the operating system itself: a
 * path that is taken or has no parent folder, a lowered file-size limit, a closed file. The umask
 * and size-limit cases change state shared by the whole process, so they put it back before
 * checking the outcome of the export.
 */
#include "csv_export/csv_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "support/temp_dir.hpp"

namespace cobble {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

QueryResult rows_result(std::vector<std::string> columns, std::vector<Row> rows) {
  QueryResult r;
  r.columns = std::move(columns);
  r.rows = std::move(rows);
  r.returns_rows = true;
  return r;
}

TEST(CsvFile, OsErrorTextNamesTheSystemErrorAndItsNumber) {
  EXPECT_EQ(os_error_text(EEXIST), "File exists (os error 17)");
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
}

TEST(CsvFile, WritesEveryCellByteForByte) {
  TempDir dir;
  // The apostrophe rule looks at the displayed text, not the cell's type, so the number -5 is
  // written as '-5 just like a text would be. A null cell and the text NULL come out the same in
  // the file.
  QueryResult result = rows_result({"id", "na\"me", "=note", " -x"},
                                   {
                                       {CellValue::integer(1), CellValue::text("Ann \"A\""),
                                        CellValue::null(), CellValue::text("NULL")},
                                       {CellValue::integer(-5), CellValue::text("=SUM(A1)"),
                                        CellValue::text(""), CellValue::text("  -3")},
                                       {CellValue::real(-0.5), CellValue::text("\t+1"),
                                        CellValue::text("@here"), CellValue::bytes(12)},
                                       {CellValue::real(3), CellValue::text("line\nbreak, comma"),
                                        CellValue::text("caf\xC3\xA9"), CellValue::text("a-b")},
                                   });
  fs::path path = dir / "out.csv";
  SessionStatus status = export_result_csv(result, path);
  EXPECT_EQ(status, SessionStatus::info("Exported 4 rows to " + path.string()));
  // The literal is split after \xAB because a hex escape takes in as many hex digits as follow;
  // joined up, the 1 and 2 of "12 bytes" would become part of it.
  EXPECT_EQ(read_file(path),
            "\"id\",\"na\"\"me\",\"'=note\",\"' -x\"\n"
            "\"1\",\"Ann \"\"A\"\"\",\"NULL\",\"NULL\"\n"
            "\"'-5\",\"'=SUM(A1)\",\"\",\"'  -3\"\n"
            "\"'-0.5\",\"'\t+1\",\"'@here\",\"\xC2\xAB"
            "12 bytes\xC2\xBB\"\n"
            "\"3.0\",\"line\nbreak, comma\",\"caf\xC3\xA9\",\"a-b\"\n");
}

TEST(CsvFile, ResultWithoutRowsWritesTheHeaderOnly) {
  TempDir dir;
  fs::path path = dir / "empty.csv";
  EXPECT_EQ(export_result_csv(rows_result({"a", "b"}, {}), path),
            SessionStatus::info("Exported 0 rows to " + path.string()));
  EXPECT_EQ(read_file(path), "\"a\",\"b\"\n");
}

TEST(CsvFile, NeverReplacesWhatIsAlreadyThere) {
  TempDir dir;
  QueryResult result = rows_result({"a"}, {{CellValue::integer(1)}});

  fs::path existing = dir / "existing.csv";
  write_file(existing, "keep me\r\n");
  EXPECT_EQ(export_result_csv(result, existing),
            SessionStatus::error("CSV export failed: File exists (os error 17)"));
  EXPECT_EQ(read_file(existing), "keep me\r\n");

  // A link is not followed, even when nothing is at its end.
  fs::path target = dir / "target.csv";
  fs::path link = dir / "link.csv";
  fs::create_symlink(target, link);
  EXPECT_EQ(export_result_csv(result, link),
            SessionStatus::error("CSV export failed: File exists (os error 17)"));
  EXPECT_FALSE(fs::exists(target));

  // A directory in the way gives the same "File exists" error as a file does.
  EXPECT_EQ(export_result_csv(result, dir.path()),
            SessionStatus::error("CSV export failed: File exists (os error 17)"));
  EXPECT_EQ(export_result_csv(result, dir / "missing" / "x.csv"),
            SessionStatus::error("CSV export failed: No such file or directory (os error 2)"));
}

TEST(CsvFile, NewFilesTakeTheUmask) {
  TempDir dir;
  QueryResult result = rows_result({"a"}, {});
  // The mask is part of the file name, in decimal (022 gives m18.csv), so each round has a new
  // path; an existing one would be refused.
  for (mode_t mask : {mode_t{022}, mode_t{0}, mode_t{077}}) {
    // The old mask is put back before the first ASSERT, which returns from the test on failure and
    // would leave later tests with the changed mask.
    mode_t old = ::umask(mask);
    fs::path path = dir / ("m" + std::to_string(mask) + ".csv");
    SessionStatus status = export_result_csv(result, path);
    ::umask(old);
    ASSERT_EQ(status.kind, SessionStatus::Info) << status.text;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Creation asks for 0666 and the mask takes bits away: 022 gives 0644, 0 gives 0666, 077 gives
    // 0600.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << mask;
  }
}

TEST(CsvFile, FailedWriteStopsAndKeepsWhatWasWritten) {
  TempDir dir;
  std::vector<Row> rows;
  for (int i = 0; i < 100; ++i) rows.push_back({CellValue::text(std::string(20, 'x'))});
  QueryResult result = rows_result({"col"}, std::move(rows));

  // A file-size limit makes the system refuse a write part-way through.
  struct rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit limit = old_limit;
  // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
  // without privileges.
  limit.rlim_cur = 100;
  // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that the
  // export can report.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  fs::path path = dir / "big.csv";
  SessionStatus status = export_result_csv(result, path);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(status, SessionStatus::error("CSV export failed: File too large (os error 27)"));
  // The header and four rows fit, then the fifth line is cut at the limit.
  std::string line = "\"" + std::string(20, 'x') + "\"\n";
  EXPECT_EQ(read_file(path), "\"col\"\n" + line + line + line + line + "\"x");
}

TEST(CsvFile, MessageShowsAPathThatIsNotUtf8Readably) {
  TempDir dir;
  fs::path path = dir / "r\xFFsult.csv";
  // Only the message is altered: the byte FF is shown as U+FFFD, while the file is created under,
  // and read back from, the raw path.
  EXPECT_EQ(
      export_result_csv(rows_result({"a"}, {}), path),
      SessionStatus::info("Exported 0 rows to " + dir.path().string() + "/r\xEF\xBF\xBDsult.csv"));
  EXPECT_EQ(read_file(path), "\"a\"\n");
}

TEST(CsvFile, WriteLineAfterCloseFails) {
  TempDir dir;
  auto file = CsvFile::create_new(dir / "f.csv");
  ASSERT_TRUE(file) << file.error();
  // An empty optional means success; a failure carries the error text, as the write after close
  // shows.
  EXPECT_EQ(write_csv_line(*file, {"a", "=b"}), std::nullopt);
  EXPECT_EQ(file->close(), std::nullopt);
  EXPECT_EQ(write_csv_line(*file, {"c"}), "Bad file descriptor (os error 9)");
  EXPECT_EQ(read_file(dir / "f.csv"), "\"a\",\"'=b\"\n");
}

}  // namespace
}  // namespace cobble
