#pragma once
// The package tree: named nodes with a value, optional data bytes and ordered children.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/memory_stream.h"

namespace package {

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

// The file entries of a root, in order; empty when the package has no "Files" node,
// so every caller treats a missing node like one without children.
int FileEntryCount(const TUpdObject& root);
TUpdObject& FileEntry(const TUpdObject& root, int index);

}  // namespace package
