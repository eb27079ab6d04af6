#include <windows.h>

#include <climits>
#include <stdexcept>
#include <string>

#include "base/sha256.h"

namespace base {

namespace {

// The few BCrypt entry points, from bcrypt.dll in the system folder. BCrypt handles are
// plain pointers; status codes are NTSTATUS, negative on failure.
using Status = LONG;
struct BCrypt {
    Status(WINAPI* openAlgorithm)(void** algorithm, LPCWSTR id, LPCWSTR implementation, ULONG flags);
    Status(WINAPI* createHash)(void* algorithm, void** hash, UCHAR* object, ULONG objectSize, UCHAR* secret,
                               ULONG secretSize, ULONG flags);
    Status(WINAPI* hashData)(void* hash, UCHAR* input, ULONG size, ULONG flags);
    Status(WINAPI* finishHash)(void* hash, UCHAR* output, ULONG size, ULONG flags);
    Status(WINAPI* destroyHash)(void* hash);
    void* sha256 = nullptr;  // the algorithm provider, open for the life of the process
};

template <class F>
void Bind(HMODULE module, const char* name, F& function) {
    function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    if (!function) throw std::runtime_error(std::string("The system's hash provider lacks ") + name);
}

const BCrypt& Provider() {
    static const BCrypt provider = [] {
        // From the system folder only: a bcrypt.dll beside the program is never the one.
        HMODULE module = LoadLibraryExW(L"bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!module) throw std::runtime_error("The system's hash provider (bcrypt.dll) is missing");
        BCrypt b{};
        Bind(module, "BCryptOpenAlgorithmProvider", b.openAlgorithm);
        Bind(module, "BCryptCreateHash", b.createHash);
        Bind(module, "BCryptHashData", b.hashData);
        Bind(module, "BCryptFinishHash", b.finishHash);
        Bind(module, "BCryptDestroyHash", b.destroyHash);
        if (b.openAlgorithm(&b.sha256, L"SHA256", nullptr, 0) < 0)
            throw std::runtime_error("The system's hash provider offers no SHA-256");
        return b;
    }();
    return provider;
}

}  // namespace

// The system's hash object; the provider keeps the state.
struct Sha256::State {
    void* hash = nullptr;  // BCRYPT_HASH_HANDLE
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    const BCrypt& b = Provider();
    if (b.createHash(b.sha256, &state_->hash, nullptr, 0, nullptr, 0, 0) < 0)
        throw std::runtime_error("Cannot start a SHA-256 hash");
}

Sha256::~Sha256() {
    if (state_ && state_->hash) Provider().destroyHash(state_->hash);
}

void Sha256::Update(const void* bytes, size_t count) {
    auto* at = static_cast<UCHAR*>(const_cast<void*>(bytes));
    while (count > 0) {
        ULONG piece = count > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(count);
        if (Provider().hashData(state_->hash, at, piece, 0) < 0) throw std::runtime_error("SHA-256 failed");
        at += piece;
        count -= piece;
    }
}

Sha256Digest Sha256::Final() {
    Sha256Digest digest{};
    if (Provider().finishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0) < 0)
        throw std::runtime_error("SHA-256 failed");
    return digest;
}

}  // namespace base
