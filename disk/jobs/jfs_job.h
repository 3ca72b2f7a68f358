#pragma once
// The journal-log job ("jfs"): a drive's internal journal log (P4) or console log (K8), piece
// by piece, streamed in status records or saved to files, optionally translated.

#include "disk/jobs/disk_worker.h"

namespace ondrel::jobs {

constexpr std::size_t JFS_PIECE = 32768;
constexpr const char* const JFS_LOG_TYPES[] = {"runTime", "lastTime", "total"};
// The most pieces of 16380 characters a K8 console log is read in (1 GiB of text, far beyond
// any console buffer): a drive that has not said it is finished by then never will, and the
// job fails instead of reading for ever.
constexpr std::uint64_t CONSOLE_LOG_MAX_PIECES = 65536;

// Start offset and remaining length for a log of `size` bytes.
struct JfsRange {
    long long offset;
    long long remaining;
};
JfsRange jfs_range(long long size, long long start, long long length);

void _read_jfs_log(DiskWorker& worker, const JobRequest& request);
void loader_read_jfs_log(DiskWorker& worker, const JobRequest& request);

}  // namespace ondrel::jobs
