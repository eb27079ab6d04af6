#pragma once
// Whether a program file still holds its Authenticode signature, asked of the system's
// trust provider (wintrust.dll from the system folder). Windows checks no signature when
// a copied program starts, so a signed setup program checks its own. Win32.
#include <string>

namespace platform {

struct SignatureCheck {
    enum class State {
        Unsigned,    // no signature at all
        Valid,       // signed, the bytes as signed, the signer trusted
        NotTrusted,  // signed and whole, but the system does not trust the signer (a test certificate)
        Broken,      // changed since it was signed, or the certificate was revoked
        Unchecked,   // the trust provider cannot be asked
    };
    State state = State::Unchecked;
    unsigned long code = 0;  // what the trust provider answered (an HRESULT), or the load error
};

// Checks the file at path; revocation is looked up only in what the system has cached, so
// the start never waits for the network.
SignatureCheck CheckSignature(const std::string& path);

}  // namespace platform
