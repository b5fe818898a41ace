#include "platform/base/spill_list.h"

#include <cstdint>
#include <cstring>

namespace qm::platform {

// An item in the file: its length (4 bytes, this host's byte order: the file lives and dies
// with the process), then its bytes.

SpillList::SpillList() = default;

SpillList::~SpillList() {
  if (file_ != nullptr) std::fclose(file_);
}

void SpillList::Append(std::string_view item) {
  // The file is made with the first item: most lists stay empty.
  if (count_ == 0 && memory_.empty()) file_ = std::tmpfile();
  ++count_;
  if (file_ != nullptr) {
    const auto length = static_cast<uint32_t>(item.size());
    if (std::fseek(file_, end_, SEEK_SET) == 0 &&
        std::fwrite(&length, sizeof length, 1, file_) == 1 &&
        std::fwrite(item.data(), 1, item.size(), file_) == item.size()) {
      end_ += static_cast<long>(sizeof length + item.size());
      return;
    }
    // The file failed (a full disk): what it holds is read back, the rest is kept here.
    std::fflush(file_);
  }
  memory_.emplace_back(item);
}

void SpillList::ForEach(const std::function<void(std::string_view)>& visit) const {
  if (file_ != nullptr && end_ > 0 && std::fflush(file_) == 0 &&
      std::fseek(file_, 0, SEEK_SET) == 0) {
    std::string item;
    for (long at = 0; at < end_;) {
      uint32_t length = 0;
      if (std::fread(&length, sizeof length, 1, file_) != 1) break;
      item.resize(length);
      if (std::fread(item.data(), 1, length, file_) != length) break;
      visit(item);
      at += static_cast<long>(sizeof length + length);
    }
  }
  for (const std::string& item : memory_) visit(item);
}

}  // namespace qm::platform
