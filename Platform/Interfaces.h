// COM-style interfaces: GUIDs, the reference-counted base interface, an implementation base
// for objects that offer interfaces, and the smart pointer that holds them. Only such
// interfaces cross the boundary of a shared object.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

struct TGUID {
  std::uint32_t D1 = 0;
  std::uint16_t D2 = 0, D3 = 0;
  std::uint8_t D4[8] = {};

  // Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" at compile time.
  static constexpr TGUID Parse(const char (&s)[39]) {
    TGUID g;
    int i = 1;
    auto hex = [&](int digits) {
      std::uint32_t v = 0;
      for (int k = 0; k < digits; ++k, ++i) {
        if (s[i] == '-') ++i;
        const char c = s[i];
        v = v * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
      }
      return v;
    };
    g.D1 = hex(8);
    g.D2 = static_cast<std::uint16_t>(hex(4));
    g.D3 = static_cast<std::uint16_t>(hex(4));
    for (auto& byte : g.D4) byte = static_cast<std::uint8_t>(hex(2));
    return g;
  }

  friend constexpr bool operator==(const TGUID& a, const TGUID& b) {
    if (a.D1 != b.D1 || a.D2 != b.D2 || a.D3 != b.D3) return false;
    for (int k = 0; k < 8; ++k) {
      if (a.D4[k] != b.D4[k]) return false;
    }
    return true;
  }
};

using HRESULT = std::int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);

// The base interface. Each interface declares its GUID as `IID` and its parent as `Base`.
struct IInterface {
  using Base = void;
  static constexpr TGUID IID = TGUID::Parse("{00000000-0000-0000-C000-000000000046}");

  // On success stores a counted reference in *object and returns S_OK.
  virtual HRESULT QueryInterface(const TGUID& iid, void** object) = 0;
  virtual std::int32_t AddRef() = 0;
  virtual std::int32_t Release() = 0;

 protected:
  ~IInterface() = default;
};

// A counted reference to an interface; empty ("none") by default.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a new counted reference to `p`.
  explicit ComPtr(T* p) : FPtr(p) {
    if (FPtr) FPtr->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.FPtr) {}
  ComPtr(ComPtr&& other) noexcept : FPtr(std::exchange(other.FPtr, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ComPtr(const ComPtr<U>& other) : ComPtr(static_cast<T*>(other.Get())) {}
  ~ComPtr() { Reset(); }

  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(FPtr, other.FPtr);
    return *this;
  }

  // Adopts a reference that the caller already counted (as QueryInterface gives it).
  static ComPtr Attach(T* p) {
    ComPtr result;
    result.FPtr = p;
    return result;
  }

  void Reset() {
    if (FPtr) std::exchange(FPtr, nullptr)->Release();
  }
  T* Get() const { return FPtr; }
  T* operator->() const { return FPtr; }
  T& operator*() const { return *FPtr; }
  explicit operator bool() const { return FPtr != nullptr; }
  friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.FPtr == b.FPtr; }

 private:
  T* FPtr = nullptr;
};

// Asks `object` for interface `T`; none when it does not offer it (or is none).
template <class T, class U>
ComPtr<T> Supports(U* object) {
  void* result = nullptr;
  if (object && object->QueryInterface(T::IID, &result) == S_OK)
    return ComPtr<T>::Attach(static_cast<T*>(result));
  return ComPtr<T>();
}
template <class T, class U>
ComPtr<T> Supports(const ComPtr<U>& object) {
  return Supports<T>(object.Get());
}

namespace InterfaceDetail {
template <class I>
constexpr bool Offers(const TGUID& iid) {
  if (iid == I::IID) return true;
  if constexpr (!std::is_void_v<typename I::Base>) return Offers<typename I::Base>(iid);
  return false;
}
}  // namespace InterfaceDetail

// Implements the base interface for an object offering the interfaces `Is...` (and their
// parents). The object is deleted when its last reference goes.
template <class... Is>
class TInterfacedObject : public Is... {
 public:
  HRESULT QueryInterface(const TGUID& iid, void** object) override {
    *object = nullptr;
    (void)((TryOffer<Is>(iid, object)) || ...);
    if (!*object) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  std::int32_t AddRef() override { return ++FRefCount; }
  std::int32_t Release() override {
    const std::int32_t count = --FRefCount;
    if (count == 0) delete this;
    return count;
  }

 protected:
  TInterfacedObject() = default;
  virtual ~TInterfacedObject() = default;

 private:
  template <class I>
  bool TryOffer(const TGUID& iid, void** object) {
    if (!InterfaceDetail::Offers<I>(iid)) return false;
    *object = static_cast<I*>(this);
    return true;
  }
  std::atomic<std::int32_t> FRefCount{0};
};

// Creates an interfaced object and hands out its first counted reference as interface T.
template <class T, class Object, class... Args>
ComPtr<T> MakeInterface(Args&&... args) {
  return ComPtr<T>(static_cast<T*>(new Object(std::forward<Args>(args)...)));
}
