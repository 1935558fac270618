#pragma once
// The object type of `Json`: members kept in the order they were added (so they are written in
// that order), with a hash index beside them once an object has more than a few. Finding a key,
// and adding one (which first looks whether it is there), then costs the same in an object of
// 100,000 members as in one of ten; nlohmann's own ordered map searches its members one by one,
// so reading an object of n members took n²/2 comparisons.
//
// - Small objects (fewer than `indexedFrom` members) have no index and search their members.
// - The index holds views of the members' keys and their positions. It is built again whenever
//   the members move (their storage grows, or a member is erased), so it never points at a key
//   that is gone.
// - Only what nlohmann's basic_json asks of an object type is offered (iteration, find, count,
//   at, [], emplace, insert, erase, clear), so nothing can change the members without the index.
// - Equality and order compare the members in order, as for nlohmann's ordered map.
// - Const members change nothing: one object may be read on several threads at once.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pluff {

template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
class IndexedOrderedMap : private std::vector<std::pair<const Key, T>, Allocator> {
    static_assert(std::is_same_v<Key, std::string>, "JSON object keys are text");
    using Container = std::vector<std::pair<const Key, T>, Allocator>;

public:
    using key_type = Key;
    using mapped_type = T;
    using key_compare = std::equal_to<>;
    using typename Container::allocator_type;
    using typename Container::const_iterator;
    using typename Container::const_pointer;
    using typename Container::const_reference;
    using typename Container::const_reverse_iterator;
    using typename Container::difference_type;
    using typename Container::iterator;
    using typename Container::pointer;
    using typename Container::reference;
    using typename Container::reverse_iterator;
    using typename Container::size_type;
    using typename Container::value_type;

    // Objects with at least this many members are indexed.
    static constexpr size_type indexedFrom = 16;

    IndexedOrderedMap() = default;
    explicit IndexedOrderedMap(const Allocator& allocator) : Container(allocator) {}
    template <class It>
    IndexedOrderedMap(It first, It last, const Allocator& allocator = Allocator()) : Container(first, last, allocator) {
        reindex();
    }
    IndexedOrderedMap(std::initializer_list<value_type> members, const Allocator& allocator = Allocator())
        : Container(members, allocator) {
        reindex();
    }
    IndexedOrderedMap(const IndexedOrderedMap& other) : Container(other) { reindex(); }
    IndexedOrderedMap(IndexedOrderedMap&& other) noexcept : Container(std::move(other)) {
        reindex();
        other.forgetIndex();
    }
    IndexedOrderedMap& operator=(const IndexedOrderedMap& other) {
        if (this != &other) {
            // Members have const keys: they are made again rather than assigned.
            Container::clear();
            Container::reserve(other.size());
            for (const value_type& member : other) Container::push_back(member);
            reindex();
        }
        return *this;
    }
    IndexedOrderedMap& operator=(IndexedOrderedMap&& other) noexcept {
        if (this != &other) {
            Container::swap(other);
            other.clear();
            reindex();
        }
        return *this;
    }
    ~IndexedOrderedMap() = default;

    using Container::begin;
    using Container::capacity;
    using Container::cbegin;
    using Container::cend;
    using Container::crbegin;
    using Container::crend;
    using Container::empty;
    using Container::end;
    using Container::get_allocator;
    using Container::max_size;
    using Container::rbegin;
    using Container::rend;
    using Container::size;

    iterator find(std::string_view key) {
        const size_type at = position(key);
        return at == npos ? end() : begin() + difference_type(at);
    }
    const_iterator find(std::string_view key) const {
        const size_type at = position(key);
        return at == npos ? end() : begin() + difference_type(at);
    }
    size_type count(std::string_view key) const { return position(key) == npos ? 0 : 1; }

    T& at(std::string_view key) {
        const size_type at = position(key);
        if (at == npos) throw std::out_of_range("key not found");
        return Container::operator[](at).second;
    }
    const T& at(std::string_view key) const {
        const size_type at = position(key);
        if (at == npos) throw std::out_of_range("key not found");
        return Container::operator[](at).second;
    }

    template <class K, std::enable_if_t<std::is_convertible_v<const K&, std::string_view>, int> = 0>
    T& operator[](K&& key) {
        return emplace(std::forward<K>(key), T{}).first->second;
    }
    const T& operator[](std::string_view key) const { return at(key); }

    // Adds the member unless the key is there; either way answers where the key's member is.
    template <class K, std::enable_if_t<std::is_convertible_v<const K&, std::string_view>, int> = 0>
    std::pair<iterator, bool> emplace(K&& key, T&& value) {
        if (const size_type at = position(key); at != npos) return {begin() + difference_type(at), false};
        Container::emplace_back(std::forward<K>(key), std::move(value));
        added();
        return {std::prev(end()), true};
    }

    std::pair<iterator, bool> insert(value_type&& member) { return emplace(member.first, std::move(member.second)); }
    std::pair<iterator, bool> insert(const value_type& member) {
        if (const size_type at = position(member.first); at != npos) return {begin() + difference_type(at), false};
        Container::push_back(member);
        added();
        return {std::prev(end()), true};
    }
    template <class InputIt,
              std::enable_if_t<std::is_convertible_v<typename std::iterator_traits<InputIt>::iterator_category,
                                                     std::input_iterator_tag>,
                               int> = 0>
    void insert(InputIt first, InputIt last) {
        for (; first != last; ++first) insert(*first);
    }

    size_type erase(std::string_view key) {
        const size_type at = position(key);
        if (at == npos) return 0;
        erase(begin() + difference_type(at));
        return 1;
    }
    iterator erase(iterator member) { return erase(member, std::next(member)); }
    iterator erase(iterator first, iterator last) {
        if (first == last) return first;
        const difference_type removed = std::distance(first, last);
        const difference_type offset = std::distance(begin(), first);
        // Keys are const: the members after the gap are made again in place, one step forward.
        for (auto it = first; std::next(it, removed) != end(); ++it) {
            it->~value_type();
            new (&*it) value_type{std::move(*std::next(it, removed))};
        }
        Container::resize(size() - size_type(removed));
        reindex();
        return begin() + offset;
    }

    void clear() noexcept {
        Container::clear();
        forgetIndex();
    }

    friend bool operator==(const IndexedOrderedMap& a, const IndexedOrderedMap& b) {
        return a.members() == b.members();
    }
    friend bool operator<(const IndexedOrderedMap& a, const IndexedOrderedMap& b) { return a.members() < b.members(); }

private:
    static constexpr size_type npos = size_type(-1);

    const Container& members() const { return *this; }

    size_type position(std::string_view key) const {
        if (!index_.empty()) {
            auto it = index_.find(key);
            return it == index_.end() ? npos : it->second;
        }
        for (size_type i = 0; i < size(); ++i)
            if (Container::operator[](i).first == key) return i;
        return npos;
    }

    // After one member was added at the end.
    void added() {
        if (size() < indexedFrom) return;
        if (index_.empty() || Container::data() != indexedData_) {
            reindex();
            return;
        }
        index_.try_emplace(std::string_view(Container::back().first), size() - 1);
    }

    void reindex() {
        index_.clear();
        indexedData_ = Container::data();
        if (size() < indexedFrom) return;
        index_.reserve(size());
        // A key met twice (members given as a range) is found at its first place, as without an index.
        for (size_type i = 0; i < size(); ++i) index_.try_emplace(std::string_view(Container::operator[](i).first), i);
    }

    void forgetIndex() noexcept {
        index_.clear();
        indexedData_ = nullptr;
    }

    std::unordered_map<std::string_view, size_type> index_;
    const value_type* indexedData_ = nullptr;
};

} // namespace pluff
