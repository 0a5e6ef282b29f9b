// platform::Secret over the pages each half of the platform layer provides.
#include <cstring>
#include <new>

#include "platform/memory.h"
#include "platform/secret_pages.h"

namespace novu::platform {

Secret::~Secret() {
  Clear();
  if (data_) detail::UnmapSecretPages(data_, capacity_);
}

void Secret::Reserve(std::size_t bytes) {
  if (bytes <= capacity_) return;
  static const std::size_t page = detail::SecretPageSize();
  const std::size_t capacity = (bytes + page - 1) / page * page;
  void* p = detail::MapSecretPages(capacity);
  if (!p) throw std::bad_alloc();
  if (data_) {
    std::memcpy(p, data_, size_);
    detail::ZeroSecret(data_, capacity_);
    detail::UnmapSecretPages(data_, capacity_);
  }
  data_ = static_cast<char*>(p);
  capacity_ = capacity;
}

Secret& Secret::operator=(std::string_view text) {
  Clear();
  Reserve(text.size() + 1);
  std::memcpy(data_, text.data(), text.size());
  size_ = text.size();
  return *this;
}

void Secret::Append(char c) {
  Reserve(size_ + 2);
  data_[size_++] = c;
}

void Secret::PopBack() {
  if (size_) data_[--size_] = 0;
}

void Secret::Clear() {
  if (data_) detail::ZeroSecret(data_, capacity_);
  size_ = 0;
}

void Wipe(std::string& s) {
  detail::ZeroSecret(s.data(), s.size());
  s.clear();
}

}  // namespace novu::platform
