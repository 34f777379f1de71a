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
    case EACCES: case EPERM: case EBUSY: case EXDEV: case EROFS: case ENOENT: case EINVAL:
    case EOPNOTSUPP: case ENOSYS: case EMLINK:
      return true;
    default:
      return false;
  }
}

int openErrorNumber(int error, FileMode mode) {
  switch (error) {
    case ENOENT: return mode == FileMode::Input ? 53 : 76;
    case ENOTDIR: return 76;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ENXIO:   // not a file: a FIFO, a socket, a device
    case EXDEV:   // a path that leaves the folder
    case ELOOP: return 75;
    case EROFS: return 70;
    case EIO: return 57;
    case ENOSPC:
    case EDQUOT:
      if (mode != FileMode::Input) return 67;
      break;
    default:
      if (isSharing(error)) return 70;
      break;
  }
  switch (mode) {
    case FileMode::Input: return 53;
    case FileMode::Output: return 67;
    case FileMode::Append: break;
  }
  return 75;
}

int writeErrorNumber(int error) {
  if (isFull(error)) return 61;
  if (error == EROFS || isSharing(error)) return 70;
  if (error == EIO) return 57;
  return 75;
}

int lockErrorNumber(int error) {
  switch (error) {
    case ETIMEDOUT: return 70;  // another run keeps the folder
    case EINTR: return 75;      // an ending signal came: the signal, not this number, ends the run
    default: return openErrorNumber(error, FileMode::Output);  // the folder itself cannot be opened
  }
}

int readErrorNumber(int error) {
  if (isSharing(error)) return 70;
  if (error == EIO) return 57;
  return 75;
}

}  // namespace npc
