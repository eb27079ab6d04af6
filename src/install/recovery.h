#pragma once
// What the start of a copy found of an interrupted run: the result a front end shows or
// logs. Portable, so that the wizard's texts build everywhere.
#include <string>

namespace install {

// What the start of a copy found in the backup folder of the installation it is about
// to write.
struct Recovery {
    enum class Result {
        Nothing,     // no interrupted run
        RolledBack,  // an interrupted run was rolled back
        Incomplete,  // its rollback could not finish; the journal stays for the next start
        Untrusted,   // a journal that cannot be read whole, or not this product's: nothing was touched
        LinkRefused,  // a run's folder or a path its journal names is or passes a link: nothing was touched
        CompleteKept,  // a run whose commit record is damaged had done all it planned: it stands
        OpenToOthers,  // a privileged run found the backup changeable by a less privileged account: nothing was touched
    };
    Result result = Result::Nothing;
    std::string journal;  // the journal's path when there was one to act on
    std::string problem;  // Untrusted: which record and why
    std::string path, linkTarget;  // LinkRefused: the link and where it leads; OpenToOthers: the path
    std::string account;               // OpenToOthers: who may change it
};

}  // namespace install
