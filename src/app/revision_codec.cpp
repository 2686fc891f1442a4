// zstd with a prefix: the window is sized to reach back over the whole prefix, and the checksum
// makes a frame decoded against the wrong prefix fail instead of answering wrong text.
#include "app/revision_codec.h"

#include <zstd.h>

#include <memory>

namespace vantrel::app {

namespace {

// Fast enough to stay out of the save's cost; the prefix does the real work.
constexpr int kLevel = 3;
// 2^27 bytes covers a prefix and a snapshot of kMaxSnapshotBytes each.
constexpr int kMaxWindowLog = 27;
constexpr int kMinWindowLog = 10;
constexpr size_t kLongDistanceFrom = size_t{1} << 20;

struct CCtxFree {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct DCtxFree {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

// The smallest window that holds the prefix and the snapshot together.
int windowLogFor(size_t bytes) {
  int log = kMinWindowLog;
  while (log < kMaxWindowLog && (size_t{1} << log) < bytes) ++log;
  return log;
}

Error zstdError(std::string_view what, size_t code) {
  return Error::failure("revision " + std::string(what) + ": " + ZSTD_getErrorName(code));
}

}  // namespace

Result<std::string> encodeSnapshot(std::string_view snapshot, std::string_view prefix) {
  if (snapshot.size() > kMaxSnapshotBytes || prefix.size() > kMaxSnapshotBytes) {
    return Error::failure("revision snapshot too large");
  }
  // One context per thread: creating one costs more than compressing a small snapshot.
  thread_local std::unique_ptr<ZSTD_CCtx, CCtxFree> cctx(ZSTD_createCCtx());
  if (!cctx) return Error::failure("revision compression: out of memory");
  ZSTD_CCtx* c = cctx.get();
  ZSTD_CCtx_reset(c, ZSTD_reset_session_and_parameters);
  ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, kLevel);
  ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);
  ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 1);
  ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, windowLogFor(prefix.size() + snapshot.size()));
  // The level's match finder forgets most of a large prefix; the long-distance one finds the
  // unchanged stretches of it again.
  if (prefix.size() + snapshot.size() > kLongDistanceFrom) {
    ZSTD_CCtx_setParameter(c, ZSTD_c_enableLongDistanceMatching, 1);
  }
  if (!prefix.empty()) {
    if (size_t rc = ZSTD_CCtx_refPrefix(c, prefix.data(), prefix.size()); ZSTD_isError(rc))
      return zstdError("compression", rc);
  }
  std::string out(ZSTD_compressBound(snapshot.size()), '\0');
  size_t n = ZSTD_compress2(c, out.data(), out.size(), snapshot.data(), snapshot.size());
  if (ZSTD_isError(n)) return zstdError("compression", n);
  out.resize(n);
  return out;
}

Result<std::string> decodeSnapshot(std::string_view frame, std::string_view prefix, size_t limit) {
  unsigned long long declared = ZSTD_getFrameContentSize(frame.data(), frame.size());
  if (declared == ZSTD_CONTENTSIZE_ERROR || declared == ZSTD_CONTENTSIZE_UNKNOWN) {
    return Error::failure("revision frame unreadable");
  }
  if (declared > limit) return Error::failure("revision frame larger than allowed");
  thread_local std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx(ZSTD_createDCtx());
  if (!dctx) return Error::failure("revision decompression: out of memory");
  ZSTD_DCtx* d = dctx.get();
  ZSTD_DCtx_reset(d, ZSTD_reset_session_and_parameters);
  ZSTD_DCtx_setParameter(d, ZSTD_d_windowLogMax, kMaxWindowLog);
  if (!prefix.empty()) {
    if (size_t rc = ZSTD_DCtx_refPrefix(d, prefix.data(), prefix.size()); ZSTD_isError(rc))
      return zstdError("decompression", rc);
  }
  std::string out(static_cast<size_t>(declared), '\0');
  size_t n = ZSTD_decompressDCtx(d, out.data(), out.size(), frame.data(), frame.size());
  if (ZSTD_isError(n)) return zstdError("decompression", n);
  if (n != declared) return Error::failure("revision frame shorter than declared");
  return out;
}

}  // namespace vantrel::app
