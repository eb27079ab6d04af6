/*
 * Builds, searches and frees the package tree, and reads the tags in its entry names. A parent
 * owns its children while a child only points back, so nodes are to be attached through AddChild,
 * which sets both sides. FileEntryCount and FileEntry join two child lists into one index range.
 */
#include "package/upd_object.h"

#include <stdexcept>

#include "base/text.h"

namespace package {

TUpdObject::~TUpdObject() { ClearChildren(); }

void TUpdObject::AddChild(std::unique_ptr<TUpdObject> child) {
    child->Parent = this;
    Children.push_back(std::move(child));
}

void TUpdObject::ClearChildren() {
    while (!Children.empty()) Children.pop_back();
    Data.reset();
}

TUpdObject* TUpdObject::FindChild(std::string_view name) const {
    for (const auto& child : Children)
        if (base::SameText(child->Name, name)) return child.get();
    return nullptr;
}

TUpdObject& TUpdObject::GetChild(int index) const {
    if (index < 0 || index >= ChildCount())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return *Children[static_cast<size_t>(index)];
}

TUpdObject* TUpdObject::GetEmptyFilesNode() const { return FindChild(kEmptyFilesNode); }

std::string TUpdObject::GetContentValue(std::string_view name) const {
    const TUpdObject* content = FindChild("Content");
    const TUpdObject* key = content ? content->FindChild(name) : nullptr;
    // A missing key and a key with an empty value look the same to the caller.
    return key ? key->Value : std::string();
}

std::string EntryPath(std::string_view entryName) {
    if (entryName.empty() || entryName.front() != '[') return std::string(entryName);
    size_t close = entryName.find(']');
    if (close == std::string_view::npos) return std::string(entryName);
    return std::string(entryName.substr(close + 1));
}

std::string_view EntryTag(std::string_view entryName) {
    // Subtracting the path's length leaves the tag: "[keep]a.txt" has 11 characters and its path
    // 5, so the first 6 remain. The view points into entryName's characters.
    return entryName.substr(0, entryName.size() - EntryPath(entryName).size());
}

namespace {

int ChildrenOf(const TUpdObject* node) { return node ? node->ChildCount() : 0; }

}  // namespace

int FileEntryCount(const TUpdObject& root) {
    return ChildrenOf(root.GetFilesNode()) + ChildrenOf(root.GetEmptyFilesNode());
}

TUpdObject& FileEntry(const TUpdObject& root, int index) {
    const TUpdObject* files = root.GetFilesNode();
    const int packed = ChildrenOf(files);
    if (index >= 0 && index < packed) return files->GetChild(index);
    const TUpdObject* empty = root.GetEmptyFilesNode();
    // Only a negative index can still be below packed here. With 3 packed and 2 empty entries,
    // index 4 becomes child 1 of "EmptyFiles".
    if (index < packed || !empty) throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return empty->GetChild(index - packed);
}

bool IsEmptyFileEntry(const TUpdObject& entry) {
    const TUpdObject* node = entry.Parent;
    return node && node->Parent && node->Parent->GetEmptyFilesNode() == node;
}

bool IsKeepEntry(const TUpdObject& entry) {
    std::string_view tag = EntryTag(entry.Name);
    // The length test comes first, so substr(1) never runs on an empty tag, where it would throw.
    return tag.size() == kKeepTag.size() + 2 && base::SameText(tag.substr(1, kKeepTag.size()), kKeepTag);
}

}  // namespace package
