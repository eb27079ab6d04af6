/*
 * Asks WinVerifyTrust about one file and sorts its answer into a few states. CheckSignature finds
 * the function in wintrust.dll, verifies without any user interface, closes the provider's state
 * and hands the raw answer to StateOf. If the library or the function is not there, the state is
 * Unchecked and the code is the load error.
 */
#include "platform/signature.h"

#include <windows.h>
#include <softpub.h>
#include <wintrust.h>

#include "base/unicode.h"
#include "platform/system_library.h"

namespace platform {

namespace {

using VerifyTrust = LONG(WINAPI*)(HWND window, GUID* action, void* data);

// Answers not listed, such as an untrusted root or an expired certificate, fall to NotTrusted; the
// caller still gets the exact code beside the state.
SignatureCheck::State StateOf(LONG result) {
    switch (static_cast<unsigned long>(result)) {
    case ERROR_SUCCESS: return SignatureCheck::State::Valid;
    case static_cast<unsigned long>(TRUST_E_NOSIGNATURE):
    case static_cast<unsigned long>(TRUST_E_SUBJECT_FORM_UNKNOWN): return SignatureCheck::State::Unsigned;
    case static_cast<unsigned long>(TRUST_E_BAD_DIGEST):
    case static_cast<unsigned long>(TRUST_E_CERT_SIGNATURE):
    case static_cast<unsigned long>(CERT_E_REVOKED): return SignatureCheck::State::Broken;
    default: return SignatureCheck::State::NotTrusted;
    }
}

}  // namespace

SignatureCheck CheckSignature(const std::string& path) {
    static const HMODULE module = LoadSystemLibrary(L"wintrust.dll");
    if (!module) return {SignatureCheck::State::Unchecked, GetLastError()};
    const auto verify = reinterpret_cast<VerifyTrust>(reinterpret_cast<void*>(GetProcAddress(module, "WinVerifyTrust")));
    if (!verify) return {SignatureCheck::State::Unchecked, GetLastError()};

    // The file structure only points at this text, so it must live until the closing call.
    const std::wstring wide = base::Wide(path);
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = wide.c_str();
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG result = verify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    // The verify call leaves the provider's state in data, and only a second call with the same
    // structure frees it. The answer was saved before, so the result of closing cannot replace it.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    verify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return {StateOf(result), static_cast<unsigned long>(result)};
}

}  // namespace platform
