#pragma once

// A small map from text to value that keeps insertion order (display order, enumeration order).
// Lookups are linear: the maps here hold a handful of displays or slider rows.

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumivane {

template <class V>
class OrderedMap {
public:
    using value_type = std::pair<std::string, V>;

    V* find(std::string_view key) {
        for (auto& [k, v] : items_)
            if (k == key) return &v;
        return nullptr;
    }
    const V* find(std::string_view key) const {
        for (const auto& [k, v] : items_)
            if (k == key) return &v;
        return nullptr;
    }
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    V& at(std::string_view key) {
        if (V* v = find(key)) return *v;
        throw std::out_of_range("no entry " + std::string(key));
    }
    const V& at(std::string_view key) const {
        if (const V* v = find(key)) return *v;
        throw std::out_of_range("no entry " + std::string(key));
    }
    // An existing key keeps its place; a new one goes to the end.
    V& insert_or_assign(std::string key, V value) {
        if (V* v = find(key)) {
            *v = std::move(value);
            return *v;
        }
        items_.emplace_back(std::move(key), std::move(value));
        return items_.back().second;
    }
    bool erase(std::string_view key) {
        for (auto it = items_.begin(); it != items_.end(); ++it) {
            if (it->first == key) {
                items_.erase(it);
                return true;
            }
        }
        return false;
    }
    void clear() { items_.clear(); }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<value_type> items_;
};

}  // namespace lumivane
