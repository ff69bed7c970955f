// Writing an exported result to a new CSV file. The file is written line by
// line straight to the descriptor, so memory stays at one line beyond the
// result, and a failure leaves the lines written so far.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brem/expected.hpp"
#include "cells/query_result.hpp"
#include "session/session_types.hpp"

namespace cobble {

// The system's text for an errno value: "File exists (os error 17)".
std::string os_error_text(int error);

// A file opened for an export; closed when dropped.
class CsvFile {
 public:
  // Creates `path` for writing only, as a new file with the permission bits
  // 0666 before the umask. Fails, touching nothing, when anything (a dangling
  // symbolic link included) already exists at `path`.
  static brem::Expected<CsvFile, std::string> create_new(const std::filesystem::path& path);

  CsvFile(CsvFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  CsvFile& operator=(CsvFile&& other) noexcept;
  CsvFile(const CsvFile&) = delete;
  CsvFile& operator=(const CsvFile&) = delete;
  ~CsvFile();

  // Writes all of `bytes` at once; the error text when the system refused.
  std::optional<std::string> write_all(std::string_view bytes);
  // Closes the file; a late write error (a full disk, a network file system)
  // shows here.
  std::optional<std::string> close();

 private:
  explicit CsvFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Escapes `fields`, joins them with "," and writes the line with its line
// feed to `file`; the error text when the write failed.
std::optional<std::string> write_csv_line(CsvFile& file, const std::vector<std::string>& fields);

// Creates `path` as a new file and writes the header and every row of
// `result`; answers the number of rows written (the header not counted) or
// the system's error text. The first failure stops the export.
brem::Expected<size_t, std::string> write_csv_file(const std::filesystem::path& path,
                                                   const QueryResult& result);

// The whole export to `path`, as the status it ends with: Info "Exported N
// rows to PATH", or Error "CSV export failed: " and the system's text.
SessionStatus export_result_csv(const QueryResult& result, const std::filesystem::path& path);

}  // namespace cobble
