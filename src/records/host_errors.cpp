#include "records/host_errors.hpp"

#include <cerrno>

namespace npc {

namespace {

bool isSharing(int error) {
  return error == EBUSY || error == ETXTBSY || error == EAGAIN || error == EWOULDBLOCK || error == EDEADLK;
}

}  // namespace

bool isFull(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

bool writesInPlaceInstead(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EBUSY:
    case EXDEV:
    case EROFS:
    case ENOENT:
    case EINVAL:
    case EOPNOTSUPP:
    case ENOSYS:
    case EMLINK: return true;
    default: return false;
  }
}

ErrorNumber openErrorNumber(int error, FileMode mode) {
  switch (error) {
    case ENOENT: return mode == FileMode::Input ? errors::fileNotFound : errors::pathNotFound;
    case ENOTDIR: return errors::pathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ENXIO:  // not a file: a FIFO, a socket, a device
    case EXDEV:  // a path that leaves the folder
    case ELOOP: return errors::pathFileAccessError;
    case EROFS: return errors::permissionDenied;
    case EIO: return errors::deviceIoError;
    case ENOSPC:
    case EDQUOT:
      if (mode != FileMode::Input) return errors::tooManyFiles;
      break;
    default:
      if (isSharing(error)) return errors::permissionDenied;
      break;
  }
  switch (mode) {
    case FileMode::Input: return errors::fileNotFound;
    case FileMode::Output: return errors::tooManyFiles;
    case FileMode::Append: break;
  }
  return errors::pathFileAccessError;
}

ErrorNumber writeErrorNumber(int error) {
  if (isFull(error)) return errors::diskFull;
  if (error == EROFS || isSharing(error)) return errors::permissionDenied;
  if (error == EIO) return errors::deviceIoError;
  return errors::pathFileAccessError;
}

ErrorNumber lockErrorNumber(int error) {
  switch (error) {
    case ETIMEDOUT: return errors::permissionDenied;  // another run keeps the folder
    case EINTR: return errors::pathFileAccessError;  // an ending signal came: the signal, not this number, ends the run
    default: return openErrorNumber(error, FileMode::Output);  // the folder itself cannot be opened
  }
}

// A temporary file is a new file of the folder, refused as an opening for
// Output would be.
ErrorNumber temporaryErrorNumber(int error) { return openErrorNumber(error, FileMode::Output); }

ErrorNumber readErrorNumber(int error) {
  if (isSharing(error)) return errors::permissionDenied;
  if (error == EIO) return errors::deviceIoError;
  return errors::pathFileAccessError;
}

}  // namespace npc
