// A password or a passphrase: bytes that are wiped wherever they have lived — when the text is
// freed, cleared, moved from, or grows into a new buffer. Nothing converts it to a Text
// implicitly; View() lends the bytes for the time of a call.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "Platform/Memory.h"

namespace SecretDetail {
// Wipes every block before giving it back, so that a buffer left behind by growth holds nothing.
template <class T>
struct TWipingAllocator {
  using value_type = T;
  TWipingAllocator() = default;
  template <class U>
  explicit TWipingAllocator(const TWipingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    WipeBytes(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  bool operator==(const TWipingAllocator<U>&) const noexcept {
    return true;
  }
};
}  // namespace SecretDetail

class TSecretText {
 public:
  TSecretText() = default;
  // Copies the bytes; wiping the source is the caller's business.
  explicit TSecretText(std::string_view bytes) : FBytes(bytes.data(), bytes.size()) {}
  TSecretText(const TSecretText& other) : FBytes(other.FBytes) {}
  // Leaves `other` empty, its inline buffer wiped.
  TSecretText(TSecretText&& other) noexcept : FBytes(std::move(other.FBytes)) { other.Clear(); }
  TSecretText& operator=(const TSecretText& other) {
    if (this != &other) Assign(other.View());
    return *this;
  }
  TSecretText& operator=(TSecretText&& other) noexcept {
    if (this != &other) {
      Clear();
      FBytes.swap(other.FBytes);
      other.Clear();
    }
    return *this;
  }
  ~TSecretText() { Clear(); }

  // The bytes of a text that some other interface handed out (a decoded option, a converted
  // field); `bytes` is wiped, whether or not the copy succeeds.
  static TSecretText Taking(std::string& bytes) {
    struct TWipe {
      std::string& Bytes;
      ~TWipe() { WipeBytes(Bytes.data(), Bytes.size()); }
    } wipe{bytes};
    return TSecretText(bytes);
  }

  std::string_view View() const noexcept { return {FBytes.data(), FBytes.size()}; }
  const char* Data() const noexcept { return FBytes.data(); }
  std::size_t Size() const noexcept { return FBytes.size(); }
  bool Empty() const noexcept { return FBytes.empty(); }

  void Assign(std::string_view bytes) {
    Clear();
    FBytes.assign(bytes.data(), bytes.size());
  }
  void Append(std::string_view bytes) { FBytes.append(bytes.data(), bytes.size()); }
  void Append(char byte) { FBytes.push_back(byte); }
  void PopBack() {
    if (FBytes.empty()) return;
    FBytes.back() = '\0';
    FBytes.pop_back();
  }
  // Wipes the whole buffer, capacity included, and leaves the text empty.
  void Clear() noexcept {
    FBytes.resize(FBytes.capacity());
    WipeBytes(FBytes.data(), FBytes.size());
    FBytes.clear();
  }

  friend bool operator==(const TSecretText& a, const TSecretText& b) noexcept { return a.View() == b.View(); }

 private:
  std::basic_string<char, std::char_traits<char>, SecretDetail::TWipingAllocator<char>> FBytes;
};
