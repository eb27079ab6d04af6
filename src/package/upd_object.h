#pragma once
// The package tree: named nodes with a value, optional data bytes and ordered children.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/memory_stream.h"

namespace package {

// The root's child whose entries are files of zero bytes (docs/package-format.md).
inline constexpr const char* kEmptyFilesNode = "EmptyFiles";

class TUpdObject {
public:
    TUpdObject() = default;
    virtual ~TUpdObject();
    TUpdObject(const TUpdObject&) = delete;
    TUpdObject& operator=(const TUpdObject&) = delete;

    std::unique_ptr<base::MemoryStream> Data;  // none, or the node's bytes
    std::string Name;
    TUpdObject* Parent = nullptr;  // not owned
    std::vector<std::unique_ptr<TUpdObject>> Children;
    std::string Value;

    // Appends child and makes this node its parent.
    void AddChild(std::unique_ptr<TUpdObject> child);
    // Destroys the children from the last to the first, then the data.
    void ClearChildren();
    // The first child whose name matches, a-z folded to A-Z only; none if no child does.
    TUpdObject* FindChild(std::string_view name) const;
    int ChildCount() const { return static_cast<int>(Children.size()); }
    // index must lie in 0 .. ChildCount() - 1; throws std::out_of_range otherwise.
    TUpdObject& GetChild(int index) const;

    // Called on the root. A package without "Files" gives none.
    TUpdObject* GetFilesNode() const { return FindChild("Files"); }
    // Called on the root: the entries of files of zero bytes, or none.
    TUpdObject* GetEmptyFilesNode() const;
    // "Content"/name's value; empty when either node is missing.
    std::string GetContentValue(std::string_view name) const;
};

// The root of a loaded package; every node of a loaded tree is of this class.
class TUpdContent : public TUpdObject {
public:
    std::string FileName;  // as the loader was given it
};

// The entry name without its entry tag: the text after the first "]" when the name
// begins with "[" and holds a "]"; otherwise the name unchanged.
std::string EntryPath(std::string_view entryName);

// The entry tag of an entry name: "[...]" as EntryPath strips it, or empty.
std::string_view EntryTag(std::string_view entryName);

// The file entries of a root in installation order: the children of "Files", then those
// of "EmptyFiles"; a missing node counts as one without children.
int FileEntryCount(const TUpdObject& root);
TUpdObject& FileEntry(const TUpdObject& root, int index);

// An entry of "EmptyFiles": a file of zero bytes, installed as such. It never carries
// data, and is never loose (a program that knows no "EmptyFiles" does not see it at all).
bool IsEmptyFileEntry(const TUpdObject& entry);
// An entry tagged "[keep]" (letters in any case): installed only where no file of its
// path exists yet.
bool IsKeepEntry(const TUpdObject& entry);
inline constexpr std::string_view kKeepTag = "keep";

}  // namespace package
