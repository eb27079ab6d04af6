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

std::string TUpdObject::GetContentValue(std::string_view name) const {
    const TUpdObject* content = FindChild("Content");
    const TUpdObject* key = content ? content->FindChild(name) : nullptr;
    return key ? key->Value : std::string();
}

std::string EntryPath(std::string_view entryName) {
    if (entryName.empty() || entryName.front() != '[') return std::string(entryName);
    size_t close = entryName.find(']');
    if (close == std::string_view::npos) return std::string(entryName);
    return std::string(entryName.substr(close + 1));
}

int FileEntryCount(const TUpdObject& root) {
    const TUpdObject* files = root.GetFilesNode();
    return files ? files->ChildCount() : 0;
}

TUpdObject& FileEntry(const TUpdObject& root, int index) {
    const TUpdObject* files = root.GetFilesNode();
    if (!files) throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return files->GetChild(index);
}

}  // namespace package
