#include "bnpmml/write_whole.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace bnpmml {

namespace {

[[noreturn]] void Refuse(const std::string& path, int error) {
  throw std::filesystem::filesystem_error(
      "cannot write", path,
      std::error_code(error ? error : EIO, std::generic_category()));
}

// A temporary file beside the target, removed unless it was renamed into
// place. Its name is the target's, shortened where the suffix would take it
// past the longest name the folder allows.
class TempFile {
 public:
  explicit TempFile(const std::string& target) {
    const std::filesystem::path path(target);
    folder_ = path.parent_path().empty() ? "." : path.parent_path().string();
    std::string name = path.filename().string();
    const long longest = pathconf(folder_.c_str(), _PC_NAME_MAX);
    const std::size_t room =
        static_cast<std::size_t>(longest > 0 ? longest : 255) - 8;
    if (name.size() > room) name.resize(room);
    path_ =
        (std::filesystem::path(folder_) / ("." + name + ".XXXXXX")).string();
    fd_ = mkstemp(path_.data());
    if (fd_ < 0) error_ = errno;
  }
  ~TempFile() {
    if (fd_ >= 0) close(fd_);
    if (fd_ >= 0 || closed_) std::remove(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // False with errno's reason in error() when any step fails.
  bool Write(const std::string& bytes, mode_t mode) {
    if (fd_ < 0) return false;
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Failed();
      done += static_cast<std::size_t>(n);
    }
    if (fchmod(fd_, mode) != 0 || fsync(fd_) != 0) return Failed();
    const int fd = fd_;
    fd_ = -1;
    closed_ = true;
    if (close(fd) != 0) return Failed();
    return true;
  }
  // Renames the file over `target` and makes the folder's new entry
  // durable; a file system that cannot sync a folder (EINVAL) has no more
  // to do.
  bool RenameTo(const std::string& target) {
    if (std::rename(path_.c_str(), target.c_str()) != 0) return Failed();
    closed_ = false;
    const int folder = open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
    if (folder < 0) return Failed();
    const bool synced = fsync(folder) == 0 || errno == EINVAL;
    if (!synced) error_ = errno;
    close(folder);
    return synced;
  }
  int error() const { return error_; }

 private:
  bool Failed() {
    error_ = errno;
    return false;
  }

  std::string folder_;
  std::string path_;
  int fd_ = -1;
  bool closed_ = false;  // closed, still to be removed
  int error_ = 0;
};

// The mode a new file gets from this process: 0666 less the umask.
mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The file a chain of symbolic links at `path` ends at, which need not
// exist yet; `path` itself when it is no link. False for a loop.
bool FinalTarget(std::string& path) {
  namespace fs = std::filesystem;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error))) return true;
    const fs::path link = fs::read_symlink(path, error);
    if (error) return true;  // gone meanwhile: written as a new file
    path = (link.is_absolute() ? link : fs::path(path).parent_path() / link)
               .string();
  }
  return false;
}

}  // namespace

void WriteWhole(const std::string& link, const std::string& bytes) {
  std::string path = link;
  if (!FinalTarget(path)) Refuse(link, ELOOP);
  struct stat existing;
  const bool exists = stat(path.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) Refuse(link, EISDIR);
  if (exists && !S_ISREG(existing.st_mode)) {
    // Renaming over it would replace the device or pipe itself.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) Refuse(link, errno);
    const bool ok =
        std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
        std::fflush(file) == 0;
    const int error = errno;
    if (std::fclose(file) != 0 && ok) Refuse(link, errno);
    if (!ok) Refuse(link, error);
    return;
  }
  TempFile temp(path);
  const mode_t mode = exists ? existing.st_mode & 07777 : NewFileMode();
  if (!temp.Write(bytes, mode) || !temp.RenameTo(path))
    Refuse(link, temp.error());
}

}  // namespace bnpmml
