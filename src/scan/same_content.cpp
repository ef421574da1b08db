#include "scan/same_content.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/input_file.h"
#include "platform/sha256.h"
#include "scan/duplicates.h"

namespace tallowmere {
namespace {

struct Member {
  std::size_t position;
  platform::InputFile file;
  BufferPool::Lease chunk;
};

// Files with the same bytes so far, and `sha` over those bytes. When a set splits,
// only one part can carry the digest on (it cannot be copied); the others are
// hashed again from a file at the end, which is rare: it takes two sets of
// copies whose samples agree.
struct Candidates {
  std::vector<Member*> members;
  std::unique_ptr<Sha256> sha;
};

// A file longer than its recorded size changed after the scan; its copies are not the same file.
bool ends_at(Member& member, std::uint64_t size) {
  std::array<std::byte, 1> probe;
  const auto n = member.file.read_at(size, probe);
  return n && *n == 0;
}

// The members that read `length` more bytes at `offset`, split by those bytes; the
// first part holds the first readable member.
std::vector<std::vector<Member*>> split_chunk(const std::vector<Member*>& members, std::uint64_t offset,
                                              std::size_t length) {
  std::vector<std::vector<Member*>> parts;
  for (Member* member : members) {
    const std::span<std::byte> bytes = member->chunk.bytes().first(length);
    if (!member->file.read_exactly_at(offset, bytes)) continue;  // left out, undecided
    auto same = std::find_if(parts.begin(), parts.end(), [&](const std::vector<Member*>& part) {
      return std::memcmp(part.front()->chunk.bytes().data(), bytes.data(), length) == 0;
    });
    if (same == parts.end())
      parts.push_back({member});
    else
      same->push_back(member);
  }
  return parts;
}

std::optional<std::string> hash_of(Candidates& set, std::span<const std::string* const> paths,
                                   BufferPool& whole_files) {
  if (set.sha) return to_hex(set.sha->finish());
  const BufferPool::Lease buffer = whole_files.take();
  for (Member* member : set.members)
    if (auto digest = full_digest(*paths[member->position], buffer.bytes())) return digest;
  return std::nullopt;
}

}  // namespace

std::vector<SameContent> split_by_content(std::span<const std::string* const> paths, std::uint64_t size,
                                          BufferPool& chunks, BufferPool& whole_files,
                                          const std::function<void()>& decided) {
  std::vector<Member> members;
  members.reserve(paths.size());  // the sets point into it
  for (std::size_t i = 0; i < paths.size(); ++i)
    if (auto file = platform::InputFile::open(*paths[i], /*sequential=*/true))
      members.push_back({i, std::move(*file), chunks.take()});

  std::vector<Candidates> sets;
  if (members.size() == 1) decided();
  if (members.size() > 1) {
    Candidates all{{}, std::make_unique<Sha256>()};
    for (Member& member : members) all.members.push_back(&member);
    sets.push_back(std::move(all));
  }

  for (std::uint64_t offset = 0; offset < size && !sets.empty();) {
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(kCompareChunk, size - offset));
    std::vector<Candidates> next;
    for (Candidates& set : sets) {
      for (std::vector<Member*>& part : split_chunk(set.members, offset, length)) {
        if (part.size() == 1) {
          decided();
          continue;
        }
        Candidates kept{std::move(part), std::move(set.sha)};  // the first part to stay takes the digest
        if (kept.sha) kept.sha->update(kept.members.front()->chunk.bytes().first(length));
        next.push_back(std::move(kept));
      }
    }
    sets = std::move(next);
    offset += length;
  }

  std::vector<SameContent> found;
  for (Candidates& set : sets) {
    std::erase_if(set.members, [&](Member* member) { return !ends_at(*member, size); });
    if (set.members.size() == 1) decided();
    if (set.members.size() < 2) continue;
    std::optional<std::string> hash = hash_of(set, paths, whole_files);
    if (!hash) continue;
    SameContent same{{}, std::move(*hash)};
    for (Member* member : set.members) {
      same.files.push_back(member->position);
      decided();
    }
    found.push_back(std::move(same));
  }
  return found;
}

}  // namespace tallowmere
