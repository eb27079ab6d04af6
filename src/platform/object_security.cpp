#include "platform/object_security.h"

#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "base/system_error.h"
#include "base/unicode.h"

namespace platform {

namespace {

// The access that changes what a file or folder holds or who may change it. Writing
// attributes or extended attributes changes no byte; reading changes nothing.
constexpr ACCESS_MASK kChanges = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                 WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL | MAXIMUM_ALLOWED;

// NT SERVICE\TrustedInstaller, which owns the system's own files.
constexpr wchar_t kTrustedInstaller[] = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

std::vector<BYTE> TokenInformation(TOKEN_INFORMATION_CLASS kind) {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) base::ThrowLastError("Cannot open this process's token");
    const KernelHandle token(raw);
    DWORD size = 0;
    GetTokenInformation(token.Get(), kind, nullptr, 0, &size);
    std::vector<BYTE> information(size ? size : 1);
    if (!GetTokenInformation(token.Get(), kind, information.data(), size, &size))
        base::ThrowLastError("Cannot read this process's token");
    return information;
}

// The accounts at least as privileged as this process: what they own or may change, no
// less privileged account could have written.
class TrustedAccounts {
public:
    TrustedAccounts() : user_(TokenInformation(TokenUser)) {
        Add(WinLocalSystemSid);
        Add(WinBuiltinAdministratorsSid);
        Add(WinCreatorOwnerRightsSid);  // what the owner may do: the owner is checked itself
        PSID installer = nullptr;
        if (ConvertStringSidToSidW(kTrustedInstaller, &installer)) installer_.Reset(installer);
    }
    bool Holds(PSID sid) const {
        if (EqualSid(sid, reinterpret_cast<const TOKEN_USER*>(user_.data())->User.Sid)) return true;
        if (installer_ && EqualSid(sid, installer_.Get())) return true;
        for (const std::vector<BYTE>& known : wellKnown_)
            if (EqualSid(sid, const_cast<BYTE*>(known.data()))) return true;
        return false;
    }

private:
    void Add(WELL_KNOWN_SID_TYPE type) {
        std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
        DWORD size = static_cast<DWORD>(sid.size());
        if (CreateWellKnownSid(type, nullptr, sid.data(), &size)) wellKnown_.push_back(std::move(sid));
    }
    std::vector<BYTE> user_;
    std::vector<std::vector<BYTE>> wellKnown_;
    LocalMemory<PSID> installer_;
};

// "DOMAIN\name", or the SID's own text when the account has no name here.
std::string AccountName(PSID sid) {
    wchar_t name[256], domain[256];
    DWORD nameSize = 256, domainSize = 256;
    SID_NAME_USE use;
    if (LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use))
        return base::Utf8(std::wstring_view(domain)) + (domainSize ? "\\" : "") + base::Utf8(std::wstring_view(name));
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return "an unknown account";
    const LocalMemory<LPWSTR> owned(text);
    return base::Utf8(std::wstring_view(text));
}

}  // namespace

bool RunsPrivileged() {
    try {
        const std::vector<BYTE> elevation = TokenInformation(TokenElevation);
        if (reinterpret_cast<const TOKEN_ELEVATION*>(elevation.data())->TokenIsElevated) return true;
        const std::vector<BYTE> user = TokenInformation(TokenUser);
        return IsWellKnownSid(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid, WinLocalSystemSid);
    } catch (const base::SystemError&) {
        // A token that cannot be read tells nothing; the checks then hold as for the privileged.
        return true;
    }
}

std::optional<std::string> LessPrivilegedWriter(const FileHandle& file) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR raw = nullptr;
    const DWORD error = GetSecurityInfo(file.Get(), SE_FILE_OBJECT,
                                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                                        &dacl, nullptr, &raw);
    if (error != ERROR_SUCCESS) throw base::SystemError("Cannot read who may change the file", error);
    const LocalMemory<PSECURITY_DESCRIPTOR> descriptor(raw);
    const TrustedAccounts trusted;
    if (!owner || !trusted.Holds(owner)) return owner ? AccountName(owner) : "no owner";
    if (!dacl) return "Everyone (it has no access list)";
    for (WORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry)) base::ThrowLastError("Cannot read who may change the file");
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        // What only passes on to what is made inside is no right on this one.
        if (header->AceFlags & INHERIT_ONLY_ACE) continue;
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE) continue;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if ((allowed->Mask & kChanges) && !trusted.Holds(sid)) return AccountName(sid);
    }
    return std::nullopt;
}

PrivateFolderSecurity::PrivateFolderSecurity() {
    const std::vector<BYTE> user = TokenInformation(TokenUser);
    LPWSTR userText = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid, &userText))
        base::ThrowLastError("Cannot name this process's user");
    const LocalMemory<LPWSTR> ownedText(userText);
    // Protected: nothing looser comes in from the folder above.
    const std::wstring sddl = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + std::wstring(userText) +
                              L")(A;OICI;FRFX;;;WD)";
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &raw, nullptr))
        base::ThrowLastError("Cannot build the backup folder's permissions");
    descriptor_.Reset(raw);
    attributes_ = {sizeof attributes_, raw, FALSE};
}

}  // namespace platform
