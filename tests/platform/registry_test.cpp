// The registry accessor against the real registry of the test's Wine prefix.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/registry.h"
#include "support/registry_lock.h"

using platform::RegistryKey;

namespace {

// A key of its own for each test under HKCU\Software\UpdTests, removed with all it holds.
class ScratchKey {
public:
    // The test's name and the process id keep tests and parallel runs apart. The constructor only
    // clears what an earlier process with the same id may have left; the key comes into being with
    // the first SetRaw or RegistryKey::Create.
    ScratchKey() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::string("Software\\UpdTests\\") + test->test_suite_name() + "." + test->name() + "-" +
                std::to_string(GetCurrentProcessId());
        RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
    }
    ~ScratchKey() { RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str()); }
    const std::string& Path() const { return path_; }

    // Stores a value exactly as given, through the system rather than the accessor.
    void SetRaw(const std::string& name, DWORD type, const std::string& bytes) const {
        // The ASSERTs below return from SetRaw alone, so the calling test carries on after a
        // failure.
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        // The size is that of the given bytes and no terminator is added, so callers write the
        // final zero themselves or leave it out on purpose.
        LONG rc = RegSetValueExA(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                                 static_cast<DWORD>(bytes.size()));
        RegCloseKey(key);
        // Checked after the key is closed, so a failed write does not leak the handle.
        ASSERT_EQ(rc, ERROR_SUCCESS);
    }

    // Without an argument this asks for the scratch key itself.
    bool Exists(const std::string& subPath = "") const {
        HKEY key = nullptr;
        std::string full = subPath.empty() ? path_ : path_ + "\\" + subPath;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, full.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        RegCloseKey(key);
        return true;
    }

    // Type and bytes of a value as the system reports them.
    std::pair<DWORD, std::string> Raw(const std::string& subPath, const std::string& name) const {
        std::string full = subPath.empty() ? path_ : path_ + "\\" + subPath;
        // A value longer than 512 bytes makes the call fail and is reported as "<missing>" too, so
        // this suits short values.
        char data[512];
        DWORD type = 0, size = sizeof data;
        // RRF_NOEXPAND returns a REG_EXPAND_SZ text as stored. RegGetValueA supplies a missing
        // final zero for string types, so an unterminated string cannot be recognised here.
        if (RegGetValueA(HKEY_CURRENT_USER, full.c_str(), name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type, data,
                         &size) != ERROR_SUCCESS)
            return {REG_NONE, "<missing>"};
        return {type, std::string(data, size)};
    }

private:
    std::string path_;
};

using namespace std::string_literals;

base::RegistryPath User(const std::string& path) { return {base::RegistryHive::CurrentUser, path}; }

// The value as the system reads it from one view of HKEY_LOCAL_MACHINE; "<missing>" when none.
std::string MachineValue(REGSAM view, const std::string& path, const std::string& name) {
    HKEY key = nullptr;
    // The view flag in the access rights selects the 32-bit or 64-bit registry, whichever kind of
    // process the test itself is.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return "<missing>";
    char data[256];
    DWORD size = sizeof data;
    // The size counts the stored final zero, which is why expected values are written as "64\0".
    const LONG rc = RegQueryValueExA(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? std::string(data, size) : "<missing>";
}

void DeleteMachineKey(REGSAM view, const std::string& parent, const std::string& leaf) {
    HKEY key = nullptr;
    // RegDeleteTreeA has no parameter for the view, so the parent is opened in that view and the
    // leaf deleted through its handle. If the parent is missing there is nothing to delete.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, parent.c_str(), 0, KEY_ALL_ACCESS | view, &key) != ERROR_SUCCESS) return;
    RegDeleteTreeA(key, leaf.c_str());
    RegCloseKey(key);
}

}  // namespace

TEST(RegistryKey, ReadStringTakesStringValuesAsStoredUpToTheFirstZero) {
    ScratchKey scratch;
    // With its final zero this takes 5001 bytes and must come back whole, so ReadString cannot
    // make do with a small fixed buffer.
    const std::string longText(5000, 'L');
    // The s suffix takes the length from the literal, so zeros inside and at the end count: "abc"s
    // is three bytes without a terminator, while "\0"s is a single zero. A plain C string would
    // end at the first zero.
    const struct {
        const char* name;
        DWORD type;
        std::string stored;
        std::string expected;
    } cases[] = {
        {"Plain", REG_SZ, "C:\\Apps\\Prod\0"s, "C:\\Apps\\Prod"},
        {"Expandable", REG_EXPAND_SZ, "%SystemRoot%\\Prod\0"s, "%SystemRoot%\\Prod"},
        {"EmbeddedZero", REG_SZ, "C:\\A\0C:\\B\0"s, "C:\\A"},
        {"Unterminated", REG_SZ, "abc"s, "abc"},
        {"EmptyText", REG_SZ, "\0"s, ""},
        {"NoData", REG_SZ, ""s, ""},
        {"BinaryWithoutData", REG_BINARY, ""s, ""},
        {"Long", REG_SZ, longText + '\0', longText},
    };
    for (const auto& c : cases) scratch.SetRaw(c.name, c.type, c.stored);

    auto key = RegistryKey::OpenReadOnly(User(scratch.Path()));
    ASSERT_TRUE(key.has_value());
    for (const auto& c : cases) EXPECT_EQ(key->ReadString(c.name), c.expected) << c.name;
    // A missing value is no error and reads like an empty one.
    EXPECT_EQ(key->ReadString("Missing"), "");
}

// A REG_BINARY value of three bytes is refused here, while one without data reads as "" in the
// test above.
TEST(RegistryKey, ReadStringRefusesOtherTypesWithTheValueName) {
    ScratchKey scratch;
    const struct {
        const char* name;
        DWORD type;
        std::string stored;
    } cases[] = {
        {"Number", REG_DWORD, "\x01\x00\x00\x00"s},
        {"Bytes", REG_BINARY, "abc"s},
        {"Texts", REG_MULTI_SZ, "a\0b\0\0"s},
        {"Wide", REG_QWORD, "\x01\x02\x03\x04\x05\x06\x07\x08"s},
    };
    for (const auto& c : cases) scratch.SetRaw(c.name, c.type, c.stored);

    auto key = RegistryKey::OpenReadOnly(User(scratch.Path()));
    ASSERT_TRUE(key.has_value());
    for (const auto& c : cases) {
        try {
            key->ReadString(c.name);
            // Reached only if ReadString did not throw. EXPECT_THROW would not do here, because
            // the message has to be compared as well.
            ADD_FAILURE() << c.name << " was read";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "Invalid data type for '"s + c.name + "'");
        }
    }
}

TEST(RegistryKey, OpenReadOnlyFindsExistingKeysOnlyAndIgnoresOneLeadingBackslash) {
    ScratchKey scratch;
    // Nothing has been stored yet, so the scratch key does not exist at this point; SetRaw on the
    // next line creates it.
    EXPECT_FALSE(RegistryKey::OpenReadOnly(User(scratch.Path())).has_value());
    scratch.SetRaw("Folder", REG_SZ, "D:\\X\0"s);

    auto key = RegistryKey::OpenReadOnly(User("\\" + scratch.Path()));
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->ReadString("Folder"), "D:\\X");
    EXPECT_FALSE(RegistryKey::OpenReadOnly(User(scratch.Path() + "\\Missing")).has_value());
    // Opening does not create.
    EXPECT_FALSE(scratch.Exists("Missing"));
}

TEST(RegistryKey, ReadOnlyKeyCannotBeWritten) {
    ScratchKey scratch;
    scratch.SetRaw("Folder", REG_SZ, "old\0"s);
    auto key = RegistryKey::OpenReadOnly(User(scratch.Path()));
    ASSERT_TRUE(key.has_value());
    // Opening succeeds and the refusal comes with the write, as an exception; the stored value
    // must be unchanged afterwards.
    EXPECT_THROW(key->WriteString("Folder", "new"), std::runtime_error);
    EXPECT_EQ(scratch.Raw("", "Folder").second, "old\0"s);
}

TEST(RegistryKey, CreateMakesMissingParentsAndWritesStringValues) {
    ScratchKey scratch;
    {
        // Neither "Vendor" nor the scratch key above it exists yet, so this one call has to create
        // the whole chain. The block ends the key's life before the system reads the values back.
        RegistryKey key = RegistryKey::Create(User("\\" + scratch.Path() + "\\Vendor\\Product"));
        key.WriteString("PatchLevel", "7");
        key.WriteString("Empty", "");
    }
    // WriteString stores the final zero with the text: "7" takes two bytes and "" takes one.
    EXPECT_EQ(scratch.Raw("Vendor\\Product", "PatchLevel"), std::make_pair(DWORD{REG_SZ}, "7\0"s));
    EXPECT_EQ(scratch.Raw("Vendor\\Product", "Empty"), std::make_pair(DWORD{REG_SZ}, "\0"s));

    // Opening an existing key keeps its values; writing replaces one of whatever type.
    scratch.SetRaw("Number", REG_DWORD, "\x05\x00\x00\x00"s);
    {
        RegistryKey key = RegistryKey::Create(User(scratch.Path()));
        key.WriteString("Number", "8");
    }
    // The four-byte number has become a two-byte string, so the type is replaced together with the
    // data.
    EXPECT_EQ(scratch.Raw("", "Number"), std::make_pair(DWORD{REG_SZ}, "8\0"s));
    EXPECT_EQ(scratch.Raw("Vendor\\Product", "PatchLevel").second, "7\0"s);

    // The created keys are non-volatile: only such keys can hold a non-volatile child.
    HKEY child = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, (scratch.Path() + "\\Vendor\\Product\\Child").c_str(), 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_READ, nullptr, &child, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(child);
}

TEST(RegistryKey, CreateFailsWithAnErrorWhenTheRegistryRefusesTheKey) {
    ScratchKey scratch;
    // A volatile key cannot hold a non-volatile child.
    scratch.SetRaw("Other", REG_SZ, ""s);  // the scratch key itself is non-volatile
    HKEY volatileKey = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, (scratch.Path() + "\\Volatile").c_str(), 0, nullptr,
                              REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &volatileKey, nullptr),
              ERROR_SUCCESS);
    // Closing the handle does not remove the key. A volatile key stays until it is deleted or its
    // hive is unloaded, so it is still there as the parent for the next call.
    RegCloseKey(volatileKey);
    EXPECT_THROW(RegistryKey::Create(User(scratch.Path() + "\\Volatile\\Product")), std::runtime_error);
    EXPECT_FALSE(scratch.Exists("Volatile\\Product"));
    // The same name directly under the scratch key succeeds, which shows that the volatile parent
    // caused the refusal.
    EXPECT_NO_THROW(RegistryKey::Create(User(scratch.Path() + "\\Product")));
}

TEST(RegistryKey, MovedKeyStaysUsableAndTheSourceIsEmpty) {
    ScratchKey scratch;
    RegistryKey first = RegistryKey::Create(User(scratch.Path()));
    RegistryKey second = std::move(first);
    second.WriteString("A", "1");
    RegistryKey third = RegistryKey::Create(User(scratch.Path() + "\\Other"));
    // The target already holds an open key here, unlike in the move construction above. From now
    // on it has to write to the scratch key and not to "Other".
    third = std::move(second);
    third.WriteString("B", "2");
    EXPECT_EQ(scratch.Raw("", "A").second, "1\0"s);
    EXPECT_EQ(scratch.Raw("", "B").second, "2\0"s);
    // Assigning over the object gives up its hold on "Other" but must not delete that key from the
    // registry.
    EXPECT_TRUE(scratch.Exists("Other"));
}

// Each hive and view is its own place: a value written in one is read back from it and
// from no other (under Software the 32-bit view is Wow6432Node of the 64-bit one).
TEST(RegistryKey, TheHiveAndViewOfThePathDecideWhereTheValueLands) {
    // ScratchKey works under HKEY_CURRENT_USER, so this test names and removes its machine-wide
    // key itself.
    const std::string leaf = "Views-" + std::to_string(GetCurrentProcessId());
    const std::string path = "Software\\UpdTests\\" + leaf;
    const std::string none = "<missing>";
    // The 32-bit value is expected twice, because Wow6432Node is the same place reached through
    // the 64-bit view. The 64-bit value must show up in neither of those two readings.
    const struct {
        base::RegistryHive hive;
        std::string in64;  // what the 64-bit view reads afterwards
        std::string in32;  // what the 32-bit view reads
        std::string wow;   // what the 64-bit view reads below Software\Wow6432Node
    } cases[] = {
        {base::RegistryHive::LocalMachine64, "64\0"s, none, none},
        {base::RegistryHive::LocalMachine32, none, "32\0"s, "32\0"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.hive));
        // Clears both views first, so that a leftover from an aborted run cannot pass for a value
        // written in this round.
        for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) DeleteMachineKey(view, "Software\\UpdTests", leaf);
        const std::string text = c.hive == base::RegistryHive::LocalMachine64 ? "64" : "32";
        // The path is written with a leading backslash and read back without one below; both must
        // reach the same key.
        RegistryKey::Create({c.hive, "\\" + path}).WriteString("Level", text);
        EXPECT_EQ(MachineValue(KEY_WOW64_64KEY, path, "Level"), c.in64);
        EXPECT_EQ(MachineValue(KEY_WOW64_32KEY, path, "Level"), c.in32);
        EXPECT_EQ(MachineValue(KEY_WOW64_64KEY, "Software\\Wow6432Node\\UpdTests\\" + leaf, "Level"), c.wow);
        auto read = RegistryKey::OpenReadOnly({c.hive, path});
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->ReadString("Level"), text);
        EXPECT_FALSE(RegistryKey::OpenReadOnly(User(path)).has_value()) << "nothing lands in HKEY_CURRENT_USER";
        for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) DeleteMachineKey(view, "Software\\UpdTests", leaf);
    }
}

// A key whose access list refuses the setting of values, as HKEY_LOCAL_MACHINE does to a
// standard user: TryCreate says so, Create names the key with its hive and view.
TEST(RegistryKey, AKeyThatTakesNoValueIsRefusedAndNamed) {
    const std::string leaf = "Locked-" + std::to_string(GetCurrentProcessId());
    const std::string path = "Software\\UpdTests\\" + leaf;
    const struct {
        base::RegistryHive hive;
        REGSAM view;
        const char* name;
    } cases[] = {
        {base::RegistryHive::LocalMachine64, KEY_WOW64_64KEY, "HKEY_LOCAL_MACHINE\\Software\\UpdTests\\Locked-"},
        {base::RegistryHive::LocalMachine32, KEY_WOW64_32KEY, "HKEY_LOCAL_MACHINE\\Software\\UpdTests\\Locked-"},
    };
    // Both views go through the same steps, and the view decides whether the error text carries a
    // suffix.
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.hive));
        {
            // The inner block ends the lock before the key is deleted at the end of the round.
            KeyValueLock lock(HKEY_LOCAL_MACHINE, c.view, path);
            // The same path gives nullopt here and an exception from Create below, so a caller can
            // probe for access without handling an error.
            EXPECT_FALSE(RegistryKey::TryCreate({c.hive, path}).has_value());
            try {
                RegistryKey::Create({c.hive, path});
                ADD_FAILURE() << "a locked key was opened for setting values";
            } catch (const std::runtime_error& e) {
                // The table's name stops at "Locked-", so the process id is appended. For process
                // 1234 the text ends in Locked-1234' for the 64-bit view and in Locked-1234
                // (32-bit view)' for the other.
                const std::string expected = std::string("Failed to create key '") + c.name +
                                             std::to_string(GetCurrentProcessId()) +
                                             (c.view == KEY_WOW64_32KEY ? " (32-bit view)'" : "'");
                // Compares just the beginning, so the message may go on after the key's name; the
                // whole text is printed on failure.
                EXPECT_EQ(std::string(e.what()).substr(0, expected.size()), expected) << e.what();
            }
            // Reading stays open; an administrator's rights open the rest again.
            EXPECT_TRUE(RegistryKey::OpenReadOnly({c.hive, path}).has_value());
            // The same TryCreate succeeds once the lock is lifted, so the refusal came from the
            // access list and not from the path.
            lock.Lift();
            EXPECT_TRUE(RegistryKey::TryCreate({c.hive, path}).has_value());
        }
        DeleteMachineKey(c.view, "Software\\UpdTests", leaf);
    }
}
