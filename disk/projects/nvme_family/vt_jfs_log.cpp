/*
 * Reads the journal logs with one vendor command whose lba argument selects what comes back:
 * SIZE_QUERY_LBA gives the length, other values are byte offsets into the log. Each piece is
 * decoded to text on its own.
 */
#include "disk/projects/nvme_family/vt_jfs_log.h"

#include "disk/disk_cmd.h"
#include "disk/errors.h"
#include "disk/projects/nvme_family/vt_records.h"
#include "disk/projects/nvme_family/vt_size_query.h"
#include "disk/standard/text_decoding.h"

#include <algorithm>
#include <cstring>

namespace ondrel::vt {

void require_jfs_support(const Generation& generation)
{
    if (generation.journal != JournalLog::jfs) {
        throw not_supported_error("Not Support");
    }
}

std::uint32_t read_jfs_log_size(DiskBase& base, int index)
{
    // A whole page is transferred although only its first four bytes are used.
    Bytes answer(VT_PAGE, 0);
    base.read_vendor(NVME_VU_READ_JFS_LOG, index, SIZE_QUERY_LBA, answer);
    std::uint32_t size = 0;
    std::memcpy(&size, answer.data(), sizeof size);
    return size;
}

std::string jfs_piece_text(const Bytes& piece, JfsText text)
{
    if (text == JfsText::strict) {
        return decode_utf8_strict(piece.data(), piece.size());
    }
    std::string decoded = decode_utf8_dropping(piece.data(), piece.size());
    // NULs are removed after decoding, so "ab", two NULs and "c" come out as "abc".
    decoded.erase(std::remove(decoded.begin(), decoded.end(), '\0'), decoded.end());
    return decoded;
}

std::string read_jfs_log(DiskBase& base, int index, std::uint64_t offset, std::size_t length, JfsText text)
{
    Bytes piece(length, 0);
    base.read_vendor(NVME_VU_READ_JFS_LOG, index, offset, piece);
    return jfs_piece_text(piece, text);
}

}  // namespace ondrel::vt
