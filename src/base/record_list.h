// Records that view the answer they were read from. A list field declared as
// List<T> (instead of std::vector<T>) and free-form members whose codec asks for
// ViewedDocument() keep no copy of a large answer: DecodeViewing checks every
// element as Decode would and then leaves them in the document, which the list
// keeps alive, decoding an element each time it is read. Outside DecodeViewing
// (and for a Value source) a List holds its elements as a std::vector does.
//
//   std::optional<base::json::List<Edge>> edges;
//   ...
//   edges->Each([](const Edge& e) { ...; return true; });  // never copies the list
//
// The std::vector members that change a list (operator[], push_back, the
// non-const begin, ...) first decode a viewed list into elements of its own, which
// own all their text; so do the const operator[], front() and back(), once, into
// the list (not safe while another thread reads it). Each, With and the const
// iterators read a viewed list in place.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json_tree.h"
#include "base/record.h"

namespace base::json {

// Keeps a document alive for whatever views it.
using Held = std::shared_ptr<const Tree>;

namespace internal {

// The document that the running DecodeViewing reads on this thread, or nullptr.
inline thread_local const Held* viewed_document = nullptr;

// Sets the viewed document of this thread for as long as it lives.
class ViewingScope {
 public:
  explicit ViewingScope(const Held* doc) : saved_(viewed_document) { viewed_document = doc; }
  ~ViewingScope() { viewed_document = saved_; }
  ViewingScope(const ViewingScope&) = delete;
  ViewingScope& operator=(const ViewingScope&) = delete;

 private:
  const Held* saved_;
};

}  // namespace internal

// The document whose nodes are being decoded by DecodeViewing, or nullptr: the
// codec of a free-form type that can view keeps this (and the node) instead of a
// copy when it is set.
inline const Held* ViewedDocument() { return internal::viewed_document; }

// Decodes `v`, a node of `*doc`, into `out` as Decode does (same checks, same
// result), except that List fields and free-form members that can view keep
// viewing the document instead of copying it.
template <class T>
bool DecodeViewing(const Held& doc, const TreeNode& v, T& out, Reading reading = Reading::Loose) {
  internal::ViewingScope scope(&doc);
  return Decode(v, out, reading);
}

template <class T>
class List {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using iterator = typename std::vector<T>::iterator;

  // Reads a list in place: a held element by reference, a viewed one decoded.
  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    const_iterator() = default;
    const_iterator(const List* list, std::size_t i) : list_(list), i_(i) {}
    const T& operator*() const {
      if (!list_->node_) return list_->items_[i_];
      if (!current_) current_.emplace(list_->Decoded(i_));
      return *current_;
    }
    const T* operator->() const { return &**this; }
    const_iterator& operator++() {
      ++i_;
      current_.reset();
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator was(list_, i_);
      ++*this;
      return was;
    }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }

   private:
    const List* list_ = nullptr;
    std::size_t i_ = 0;
    mutable std::optional<T> current_;
  };

  List() = default;
  List(std::vector<T> items) : items_(std::move(items)) {}
  List(std::initializer_list<T> items) : items_(items) {}
  List& operator=(std::vector<T> items) {
    Drop();
    items_ = std::move(items);
    return *this;
  }

  // The elements of `array`, a node of `*doc` whose elements all decode as T with
  // `reading`, read in place.
  static List Viewing(Held doc, const TreeNode* array, Reading reading) {
    List l;
    l.doc_ = std::move(doc);
    l.node_ = array;
    l.reading_ = reading;
    return l;
  }

  bool viewed() const { return node_ != nullptr; }
  std::size_t size() const { return node_ ? node_->size() : items_.size(); }
  bool empty() const { return size() == 0; }

  // Calls f(element) for each element in order while f returns true; false when
  // it returned false.
  template <class F>
  bool Each(F&& f) const {
    if (!node_) {
      for (const T& e : items_) {
        if (!f(e)) return false;
      }
      return true;
    }
    const std::span<const TreeNode> elements = node_->elements();
    for (std::size_t i = 0; i < elements.size(); ++i) {
      if (!f(static_cast<const T&>(Decoded(i)))) return false;
    }
    return true;
  }

  // f(element i); a viewed element lives as long as the call. Safe from several
  // threads at once.
  template <class F>
  decltype(auto) With(std::size_t i, F&& f) const {
    if (!node_) return f(items_[i]);
    const T e = Decoded(i);
    return f(e);
  }

  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  const T& operator[](std::size_t i) const { return Items()[i]; }
  const T& front() const { return Items().front(); }
  const T& back() const { return Items().back(); }

  // The elements as a vector of their own; a viewed list is decoded first.
  std::vector<T>& items() {
    Own();
    return items_;
  }
  iterator begin() { return items().begin(); }
  iterator end() { return items().end(); }
  T& operator[](std::size_t i) { return items()[i]; }
  T& front() { return items().front(); }
  T& back() { return items().back(); }
  void push_back(const T& e) { items().push_back(e); }
  void push_back(T&& e) { items().push_back(std::move(e)); }
  template <class... A>
  T& emplace_back(A&&... a) {
    return items().emplace_back(std::forward<A>(a)...);
  }
  void clear() {
    Drop();
    items_.clear();
  }
  void reserve(std::size_t n) { items().reserve(n); }
  void resize(std::size_t n) { items().resize(n); }
  iterator erase(iterator at) { return items().erase(at); }
  iterator erase(iterator first, iterator last) { return items().erase(first, last); }
  iterator insert(iterator at, const T& e) { return items().insert(at, e); }

 private:
  // Element i of a viewed list, decoded as it was checked; its own lists and
  // free-form members view the document too.
  T Decoded(std::size_t i) const {
    internal::ViewingScope scope(&doc_);
    T e{};
    json::Decode(node_->elements()[i], e, reading_);
    return e;
  }

  // Makes a viewed list hold its elements, which then own all their text.
  void Own() const {
    if (!node_) return;
    std::vector<T> items;
    items.reserve(node_->size());
    internal::ViewingScope scope(nullptr);
    for (const TreeNode& n : node_->elements()) {
      T e{};
      json::Decode(n, e, reading_);
      items.push_back(std::move(e));
    }
    items_ = std::move(items);
    node_ = nullptr;
    doc_.reset();
  }
  const std::vector<T>& Items() const {
    Own();
    return items_;
  }
  void Drop() {
    node_ = nullptr;
    doc_.reset();
  }

  mutable std::vector<T> items_;
  mutable Held doc_;
  mutable const TreeNode* node_ = nullptr;
  Reading reading_ = Reading::Loose;
};

template <class T>
struct Codec<List<T>> {
  static void Encode(Writer& w, const List<T>& list) {
    w.BeginArray();
    list.Each([&](const T& e) {
      json::Encode(w, e);
      return true;
    });
    w.EndArray();
  }
  template <Source S>
  static bool Decode(const S& v, List<T>& out, Reading reading = Reading::Loose) {
    if (v.is_null()) return true;
    if (!v.is_array()) return false;
    if constexpr (std::is_same_v<S, TreeNode>) {
      if (const Held* doc = ViewedDocument()) {
        for (const TreeNode& e : v.elements()) {
          T item{};
          if (!json::Decode(e, item, reading)) return false;
        }
        out = List<T>::Viewing(*doc, &v, reading);
        return true;
      }
    }
    std::vector<T> items;
    if (!Codec<std::vector<T>>::Decode(v, items, reading)) return false;
    out = std::move(items);
    return true;
  }
  static bool Empty(const List<T>& list) { return list.empty(); }
};

}  // namespace base::json
