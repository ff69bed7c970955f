/*
 * Exports a query result through a CsvFile, which owns one descriptor and holds -1 when it has
 * none. export_result_csv calls write_csv_file, which creates the file, writes the header and the
 * rows, closes it and passes the first error text up to become the status. On an early return the
 * destructor closes the descriptor, but the partial file stays.
 */
#include "csv_export/csv_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "brem/utf8.hpp"
#include "csv_export/csv_line.hpp"

namespace cobble {

std::string os_error_text(int error) {
  return std::system_category().message(error) + " (os error " + std::to_string(error) + ")";
}

brem::Expected<CsvFile, std::string> CsvFile::create_new(const std::filesystem::path& path) {
  // O_EXCL also refuses a symbolic link at the path, dangling or not, so an
  // export never writes through one.
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return brem::unexpected(os_error_text(errno));
  return CsvFile(fd);
}

CsvFile& CsvFile::operator=(CsvFile&& other) noexcept {
  // Without this test a self-move would close the descriptor it is meant to keep.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

CsvFile::~CsvFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> CsvFile::write_all(std::string_view bytes) {
  if (fd_ < 0) return os_error_text(EBADF);
  while (!bytes.empty()) {
    // write may take only part of the buffer: if 4 of 10 bytes go out, the loop comes round with
    // the other 6.
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error_text(errno);
    }
    // Treated as a failure, since retrying without progress could loop forever.
    if (n == 0) return std::string("failed to write whole buffer");
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return std::nullopt;
}

std::optional<std::string> CsvFile::close() {
  if (fd_ < 0) return std::nullopt;
  int fd = fd_;
  // Cleared first so that the destructor, or a second close, can't close a number the system may
  // have given to another file.
  fd_ = -1;
  // Linux releases the descriptor even when close reports an error, so it
  // is never retried.
  if (::close(fd) != 0 && errno != EINTR) return os_error_text(errno);
  return std::nullopt;
}

std::optional<std::string> write_csv_line(CsvFile& file, const std::vector<std::string>& fields) {
  return file.write_all(csv_line(fields));
}

brem::Expected<size_t, std::string> write_csv_file(const std::filesystem::path& path,
                                                   const QueryResult& result) {
  auto file = CsvFile::create_new(path);
  if (!file) return brem::unexpected(std::move(file).error());
  if (auto err = write_csv_line(*file, result.columns)) return brem::unexpected(std::move(*err));
  for (const Row& row : result.rows) {
    if (auto err = write_csv_line(*file, row_display_texts(row)))
      return brem::unexpected(std::move(*err));
  }
  // Closed explicitly because the destructor ignores the result of close.
  if (auto err = file->close()) return brem::unexpected(std::move(*err));
  return result.rows.size();
}

SessionStatus export_result_csv(const QueryResult& result, const std::filesystem::path& path) {
  auto written = write_csv_file(path, result);
  if (!written) return SessionStatus::error("CSV export failed: " + written.error());
  return SessionStatus::info("Exported " + std::to_string(*written) + " rows to " +
                             brem::utf8::sanitize(path.native()));
}

}  // namespace cobble
