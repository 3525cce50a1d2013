/*
 * Holds the registry's key tree as nodes in one vector that refer to each other by index. A path
 * is split at backslashes and each component is folded before it is looked up in a node's child
 * map, so lookups ignore case while the spelling first written is kept. Values stand in a list in
 * the order they were added, beside a map from folded name to position, and whatever changes the
 * list must keep that map in step. MakeNode, PutValue and RemoveValue serve both the public calls
 * and the text parser.
 */
#include "platform/registry/RegistryHive.h"

#include <algorithm>
#include <cstdio>

#include "platform/app/AsciiText.h"
#include "platform/app/CodePage1252.h"
#include "platform/app/Exceptions.h"

namespace kalvo {

namespace {

unsigned char UpperCp1252(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 0x20);
    // Accented small letters lie 0x20 above their capitals: 0xE9 (é) gives 0xC9 (É). 0xF7 is left
    // out because it is the division sign and 0xD7 the multiplication sign, not a pair of letters.
    // 0xDF (ß) has no capital in the code page and stays as it is.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 0x20);
    switch (c) {
    case 0x9A: return 0x8A; // š
    case 0x9C: return 0x8C; // œ
    case 0x9E: return 0x8E; // ž
    case 0xFF: return 0x9F; // ÿ
    default: return c;
    }
}

bool HasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// Calls `component` for each non-empty component of a path.
template <typename F>
void ForEachComponent(std::string_view path, F&& component) {
    // "\KRV\\Config" gives KRV and Config: the empty pieces have `end` equal to `start` and are
    // passed over. An empty path gives no call at all, which is how it comes to mean the root.
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) component(path.substr(start, end - start));
        start = end + 1;
    }
}

} // namespace

// Names that convert to the same code page bytes, apart from case, are one name. The result serves
// as a lookup key, not as the name to show.
std::string FoldRegistryName(std::string_view utf8) {
    std::string folded = Utf8ToCp1252(utf8);
    for (char& c : folded) c = static_cast<char>(UpperCp1252(static_cast<unsigned char>(c)));
    return folded;
}

std::string NormalRegistryPath(std::string_view path) {
    std::string out;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) {
            if (!out.empty()) out.push_back('\\');
            out.append(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return out;
}

std::size_t TRegistryHive::FindNode(std::string_view path) const {
    std::size_t node = 0;
    ForEachComponent(path, [&](std::string_view name) {
        // The walk cannot be stopped from in here, so once a component is missing the remaining
        // ones are passed over.
        if (node == None) return;
        const auto& children = FNodes[node].Children;
        const auto it = children.find(FoldRegistryName(name));
        node = it == children.end() ? None : it->second;
    });
    return node;
}

std::size_t TRegistryHive::MakeNode(std::string_view path, bool listAll, bool& added) {
    std::size_t node = 0;
    added = false;
    ForEachComponent(path, [&](std::string_view name) {
        std::string folded = FoldRegistryName(name);
        const auto it = FNodes[node].Children.find(folded);
        if (it != FNodes[node].Children.end()) {
            node = it->second;
        } else {
            // Nodes are addressed by index from here on, since emplace_back may move the vector
            // and would leave a reference to the parent dangling.
            const std::size_t child = FNodes.size();
            FNodes.emplace_back();
            FNodes[child].Key.Name = std::string(name);
            FNodes[child].Parent = node;
            FNodes[node].Children.emplace(std::move(folded), child);
            node = child;
            added = true;
        }
        if (listAll) FNodes[node].Listed = true;
    });
    if (node != 0) FNodes[node].Listed = true;
    return node;
}

void TRegistryHive::PutValue(std::size_t node, std::string name, TRegistryValue value) {
    TNode& n = FNodes[node];
    std::string folded = FoldRegistryName(name);
    const auto it = n.Index.find(folded);
    // An existing value keeps its place and the spelling of its name; only its type and data
    // change.
    if (it != n.Index.end()) {
        n.Key.Values[it->second].second = std::move(value);
        return;
    }
    n.Index.emplace(std::move(folded), n.Key.Values.size());
    n.Key.Values.emplace_back(std::move(name), std::move(value));
}

bool TRegistryHive::RemoveValue(std::size_t node, std::string_view name, std::vector<std::vector<bool>>* dead) {
    TNode& n = FNodes[node];
    const auto it = n.Index.find(FoldRegistryName(name));
    if (it == n.Index.end()) return false;
    const std::size_t position = it->second;
    n.Index.erase(it);
    // While parsing, the value leaves the index at once but stays in the list, only marked, so the
    // positions of the others still hold. A later value of the same name is then appended as a new
    // entry.
    if (dead != nullptr) {
        if (dead->size() < FNodes.size()) dead->resize(FNodes.size());
        std::vector<bool>& marks = (*dead)[node];
        marks.resize(n.Key.Values.size(), false);
        marks[position] = true;
        return true;
    }
    std::vector<bool> marks(n.Key.Values.size(), false);
    marks[position] = true;
    CompactValues(node, &marks);
    return true;
}

void TRegistryHive::CompactValues(std::size_t node, std::vector<bool>* dead) {
    TNode& n = FNodes[node];
    if (dead != nullptr && !dead->empty()) {
        std::size_t kept = 0;
        // Removing b from a, b, c leaves a at 0, moves c from 2 to 1 and cuts the list to two. The
        // positions in the index are then out of date, hence the rebuild below.
        for (std::size_t i = 0; i < n.Key.Values.size(); ++i) {
            if (i < dead->size() && (*dead)[i]) continue;
            if (kept != i) n.Key.Values[kept] = std::move(n.Key.Values[i]);
            ++kept;
        }
        n.Key.Values.resize(kept);
        dead->clear();
    }
    n.Index.clear();
    for (std::size_t i = 0; i < n.Key.Values.size(); ++i) n.Index.emplace(FoldRegistryName(n.Key.Values[i].first), i);
}

const TRegistryHive::TKey* TRegistryHive::FindKey(std::string_view path) const {
    const std::size_t node = FindNode(path);
    return node == None ? nullptr : &FNodes[node].Key;
}

bool TRegistryHive::KeyExists(std::string_view path) const { return FindNode(path) != None; }

bool TRegistryHive::CreateKey(std::string_view path) {
    // What the file cannot hold is refused before it can spoil the file.
    if (HasControl(path)) throw ERegistryException("Nome de chave inválido: caractere de controle");
    bool added = false;
    MakeNode(path, true, added);
    return added;
}

bool TRegistryHive::DeleteKey(std::string_view path) {
    const std::size_t node = FindNode(path);
    if (node == None) return false;
    // The root has no parent to be unlinked from, so the tree is reset to one empty node. True
    // means that it held something.
    if (node == 0) {
        const bool any = !FNodes[0].Children.empty() || !FNodes[0].Key.Values.empty();
        FNodes.assign(1, TNode{});
        return any;
    }
    TNode& parent = FNodes[FNodes[node].Parent];
    for (auto it = parent.Children.begin(); it != parent.Children.end(); ++it)
        if (it->second == node) {
            parent.Children.erase(it);
            break;
        }
    return true;
}

const TRegistryValue* TRegistryHive::FindValue(std::string_view path, std::string_view name) const {
    const std::size_t node = FindNode(path);
    if (node == None) return nullptr;
    const TNode& n = FNodes[node];
    const auto it = n.Index.find(FoldRegistryName(name));
    return it == n.Index.end() ? nullptr : &n.Key.Values[it->second].second;
}

void TRegistryHive::SetValue(std::string_view path, std::string_view name, TRegistryValue value) {
    if (name.find('\n') != std::string_view::npos) throw ERegistryException("Nome de valor inválido: quebra de linha");
    // CreateKey checks the path for control characters. The second walk then finds the finished
    // key and only yields its node.
    CreateKey(path);
    bool added = false;
    PutValue(MakeNode(path, true, added), std::string(name), std::move(value));
}

bool TRegistryHive::DeleteValue(std::string_view path, std::string_view name) {
    const std::size_t node = FindNode(path);
    return node != None && RemoveValue(node, name, nullptr);
}

std::vector<std::string> TRegistryHive::SubKeyNames(std::string_view path) const {
    std::vector<std::string> names;
    const std::size_t node = FindNode(path);
    if (node == None) return names;
    for (const auto& [folded, child] : FNodes[node].Children) names.push_back(FNodes[child].Key.Name);
    return names;
}

// Counts by walking from the root, since the vector's size would include the nodes of deleted
// keys.
std::size_t TRegistryHive::Reachable() const {
    std::size_t count = 0;
    std::vector<std::size_t> stack{0};
    while (!stack.empty()) {
        const std::size_t node = stack.back();
        stack.pop_back();
        ++count;
        for (const auto& entry : FNodes[node].Children) stack.push_back(entry.second);
    }
    return count;
}

// HKEY_CURRENT_USER itself counts only when it holds values.
std::size_t TRegistryHive::KeyCount() const { return Reachable() - (FNodes[0].Key.Values.empty() ? 1 : 0); }

void TRegistryHive::ForEachKey(const std::function<void(std::string_view, const TKey&)>& visit) const {
    struct TFrame {
        std::size_t Node;
        std::map<std::string, std::size_t>::const_iterator Next;
        std::size_t PathLength;
    };
    std::string path;
    if (!FNodes[0].Key.Values.empty()) visit(path, FNodes[0].Key);
    std::vector<TFrame> stack{{0, FNodes[0].Children.begin(), 0}};
    while (!stack.empty()) {
        TFrame& top = stack.back();
        if (top.Next == FNodes[top.Node].Children.end()) {
            path.resize(top.PathLength);
            stack.pop_back();
            continue;
        }
        const std::size_t child = (top.Next++)->second;
        // The iterator has moved on before the push, which may relocate the frames and invalidate
        // `top`. `before` is the length to return to: below KRV\Config it is 10, adding General
        // makes the path 18 long, and the pop cuts it back to 10.
        const std::size_t before = path.size();
        if (!path.empty()) path.push_back('\\');
        path += FNodes[child].Key.Name;
        visit(path, FNodes[child].Key);
        stack.push_back({child, FNodes[child].Children.begin(), before});
    }
}

// Compares content, not layout: node numbers, the text form, the listed marks and the letter case
// of names do not count, but the order of values does. Child maps are sorted by folded name, so
// equal trees can be walked in step.
bool operator==(const TRegistryHive& a, const TRegistryHive& b) {
    std::vector<std::pair<std::size_t, std::size_t>> stack{{0, 0}};
    while (!stack.empty()) {
        const auto [x, y] = stack.back();
        stack.pop_back();
        const TRegistryHive::TNode& m = a.FNodes[x];
        const TRegistryHive::TNode& n = b.FNodes[y];
        if (m.Key.Values.size() != n.Key.Values.size() || m.Children.size() != n.Children.size()) return false;
        for (std::size_t i = 0; i < m.Key.Values.size(); ++i)
            if (FoldRegistryName(m.Key.Values[i].first) != FoldRegistryName(n.Key.Values[i].first) ||
                m.Key.Values[i].second != n.Key.Values[i].second)
                return false;
        for (auto i = m.Children.begin(), j = n.Children.begin(); i != m.Children.end(); ++i, ++j) {
            if (i->first != j->first) return false;
            stack.emplace_back(i->second, j->second);
        }
    }
    return true;
}

} // namespace kalvo
