/*
 * Pins how a RegRoot text turns into a registry key, which texts make a package unacceptable, and
 * when two texts mean the same key. Each test walks a table. The first two send every row both
 * through the function that takes the text and through a package tree carrying that text as its
 * RegRoot value, so the two routes cannot drift apart unnoticed.
 */
#include "package/product_key.h"

#include <gtest/gtest.h>

#include "package/package_checks.h"
#include "support/package_builder.h"

using base::RegistryHive;

// A prefix counts in any letter case, but only as a whole word followed by a backslash. "hKlM32\S"
// gives the 32-bit view with subkey "S", while "HKLM" alone, "HKLM64\Software" and "HKLM/Software"
// stay whole as keys of the current user. Name() spells the hive out, so the short and the long
// prefix give the same name.
TEST(ProductKey, ThePrefixChoosesTheHiveAndTheViewAndTheRestIsTheKey) {
    const struct {
        const char* regRoot;
        RegistryHive hive;
        const char* subkey;
        const char* name;
    } cases[] = {
        {"Software\\Demo\\Writer", RegistryHive::CurrentUser, "Software\\Demo\\Writer",
         "HKEY_CURRENT_USER\\Software\\Demo\\Writer"},
        {"HKLM\\Software\\Demo", RegistryHive::LocalMachine64, "Software\\Demo", "HKEY_LOCAL_MACHINE\\Software\\Demo"},
        {"hklm\\Software\\Demo", RegistryHive::LocalMachine64, "Software\\Demo", "HKEY_LOCAL_MACHINE\\Software\\Demo"},
        {"HKEY_LOCAL_MACHINE\\Software\\Demo", RegistryHive::LocalMachine64, "Software\\Demo",
         "HKEY_LOCAL_MACHINE\\Software\\Demo"},
        {"Hkey_Local_Machine\\S", RegistryHive::LocalMachine64, "S", "HKEY_LOCAL_MACHINE\\S"},
        {"HKLM32\\Software\\Demo", RegistryHive::LocalMachine32, "Software\\Demo",
         "HKEY_LOCAL_MACHINE\\Software\\Demo (32-bit view)"},
        {"hKlM32\\S", RegistryHive::LocalMachine32, "S", "HKEY_LOCAL_MACHINE\\S (32-bit view)"},
        // Anything else is a key under HKEY_CURRENT_USER, the whole text, as it always was.
        {"HKLM", RegistryHive::CurrentUser, "HKLM", "HKEY_CURRENT_USER\\HKLM"},
        {"HKLM64\\Software", RegistryHive::CurrentUser, "HKLM64\\Software", "HKEY_CURRENT_USER\\HKLM64\\Software"},
        {"HKCU\\Software", RegistryHive::CurrentUser, "HKCU\\Software", "HKEY_CURRENT_USER\\HKCU\\Software"},
        {"HKEY_LOCAL_MACHINE32\\S", RegistryHive::CurrentUser, "HKEY_LOCAL_MACHINE32\\S",
         "HKEY_CURRENT_USER\\HKEY_LOCAL_MACHINE32\\S"},
        {"Software\\HKLM\\x", RegistryHive::CurrentUser, "Software\\HKLM\\x", "HKEY_CURRENT_USER\\Software\\HKLM\\x"},
        {"HKLM/Software", RegistryHive::CurrentUser, "HKLM/Software", "HKEY_CURRENT_USER\\HKLM/Software"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.regRoot);
        const base::RegistryPath key = package::ParseRegRoot(c.regRoot);
        EXPECT_EQ(key.hive, c.hive);
        EXPECT_EQ(key.subkey, c.subkey);
        EXPECT_EQ(key.Name(), c.name);
        // True for both local-machine views, not only for the 64-bit one.
        EXPECT_EQ(key.machineWide(), c.hive != RegistryHive::CurrentUser);
        EXPECT_EQ(package::ProductKey(*MakeTree(PackageDesc(ContentValuesWith({{"RegRoot", c.regRoot}}), {}))).Name(),
                  c.name);
    }
}

// A machine-wide prefix without a key after it would put PatchLevel into the hive's root.
TEST(ProductKey, AMachineWidePrefixWithoutAKeyRefusesThePackage) {
    // Extra backslashes after the prefix do not count as a key: "HKLM\\" is refused just like
    // "HKLM\", and the message quotes the prefix as the package spelled it, with a single
    // backslash. "HKLM32\\S" passes because a key follows them.
    const struct {
        const char* regRoot;
        const char* problem;  // nullptr: accepted
    } cases[] = {
        {"HKLM\\", "names no key after \"HKLM\\\""},
        {"hkey_local_machine\\", "names no key after \"hkey_local_machine\\\""},
        {"HKLM32\\", "names no key after \"HKLM32\\\""},
        {"HKLM\\\\", "names no key after \"HKLM\\\""},
        {"HKLM32\\\\\\", "names no key after \"HKLM32\\\""},
        {"HKLM\\S", nullptr},
        {"HKLM32\\\\S", nullptr},
        {"HKLM", nullptr},
        {"\\", nullptr},  // under HKEY_CURRENT_USER, read as it always was
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.regRoot);
        const std::optional<std::string> problem = package::RegRootProblem(c.regRoot);
        const std::optional<std::string> refusal =
            package::FindPackageProblem(*MakeTree(PackageDesc(ContentValuesWith({{"RegRoot", c.regRoot}}), {})));
        // Accepted rows must leave the loop here, since the comparisons below would use the null
        // problem as a string.
        if (!c.problem) {
            EXPECT_EQ(problem, std::nullopt);
            EXPECT_EQ(refusal, std::nullopt);
            continue;
        }
        EXPECT_EQ(problem, c.problem);
        // The package check puts the value's name and text in front of the same problem, as in:
        // the content value "RegRoot" ("HKLM\") names no key after "HKLM\".
        EXPECT_EQ(refusal, "the content value \"RegRoot\" (\"" + std::string(c.regRoot) + "\") " + c.problem);
    }
}

// Whether a journal's key is the package's: the hive and its view count, the letter case
// and the delimiters around the path do not.
TEST(ProductKey, OneKeyInAnySpellingIsTheSameProductKey) {
    // The whole path has to match: "Software\Demo\Run" lies below "Software\Demo" and is still
    // another key. An empty text does not match a real key either.
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"Software\\Demo", "Software\\Demo", true},
        {"Software\\Demo", "\\SOFTWARE\\demo\\", true},
        {"HKLM\\Software\\Demo", "HKEY_LOCAL_MACHINE\\software\\Demo", true},
        {"HKLM\\Software\\Demo", "Software\\Demo", false},
        {"HKLM\\Software\\Demo", "HKLM32\\Software\\Demo", false},
        {"Software\\Demo", "Software\\Demo\\Run", false},
        {"Software\\Demo", "Software\\Microsoft\\Windows\\CurrentVersion\\Run", false},
        {"", "Software\\Demo", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(package::SameProductKey(c.a, c.b), c.same);
        // The answer must not depend on which of the two texts comes first.
        EXPECT_EQ(package::SameProductKey(c.b, c.a), c.same);
    }
}
