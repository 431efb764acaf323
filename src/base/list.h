// Containers shared by every module: growable list, locked entity list, blocking channel and chained hash table.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

// Growable array that grows its storage by 64 elements at a time.
template <class T>
class list {
 public:
  static constexpr size_t growth = 64;

  // Appends a copy of `element` and returns the stored copy.
  T* add(const T& element) {
    if (items_.capacity() < items_.size() + 1) items_.reserve(items_.capacity() + growth);
    items_.push_back(element);
    return &items_.back();
  }
  // Empties the list and resizes its storage to 64 elements.
  void clear() {
    items_.clear();
    items_.shrink_to_fit();
    items_.reserve(growth);
  }
  // Elements stored, and elements the storage holds before it grows again.
  size_t count() const { return items_.size(); }
  size_t capacity() const { return items_.capacity(); }
  bool empty() const { return items_.empty(); }
  T& operator[](size_t index) { return items_[index]; }
  const T& operator[](size_t index) const { return items_[index]; }
  T* begin() { return items_.data(); }
  T* end() { return items_.data() + items_.size(); }
  const T* begin() const { return items_.data(); }
  const T* end() const { return items_.data() + items_.size(); }

 private:
  std::vector<T> items_;
};

// Array of short-lived records with its own lock; storage doubles when full and
// removal moves the last element into the freed slot.
template <class T>
class entity_list {
 public:
  explicit entity_list(size_t initial_capacity = 1) { data_.reserve(initial_capacity ? initial_capacity : 1); }
  // A record holding lists is wiped by assigning a fresh one: the elements (and storage) of
  // `other` are taken under both locks.
  entity_list(entity_list&& other) noexcept {
    std::lock_guard lock(other.mutex_);
    data_ = std::move(other.data_);
  }
  entity_list& operator=(entity_list&& other) noexcept {
    if (this == &other) return *this;
    std::scoped_lock lock(mutex_, other.mutex_);
    data_ = std::move(other.data_);
    return *this;
  }

  // Appends a copy of `element` under the lock.
  void add(const T& element) {
    std::lock_guard lock(mutex_);
    if (data_.size() == data_.capacity()) data_.reserve(data_.capacity() * 2);
    data_.push_back(element);
  }

  // Walks the elements under the lock from index 0; `step(element)` returns true to
  // remove it. The element moved into a freed slot is not visited again in this pass.
  template <class Step>
  void walk(Step&& step) {
    std::lock_guard lock(mutex_);
    for (size_t index = 0; index < data_.size(); ++index) {
      if (!step(data_[index])) continue;
      if (data_.size() > 1) data_[index] = data_.back();
      data_.pop_back();
    }
  }

  // Calls `visit(element)` on every element under the lock, changing nothing.
  template <class Visit>
  void for_each(Visit&& visit) {
    std::lock_guard lock(mutex_);
    for (T& element : data_) visit(element);
  }

  // Removes every element under the lock.
  void clear() {
    std::lock_guard lock(mutex_);
    data_.clear();
  }
  // Live elements and storage size, each read under the lock.
  size_t count() {
    std::lock_guard lock(mutex_);
    return data_.size();
  }
  size_t capacity() {
    std::lock_guard lock(mutex_);
    return data_.capacity();
  }

 private:
  std::mutex mutex_;
  std::vector<T> data_;
};

// Blocking first-in-first-out ring between threads. Doubles when full, halves when
// at most a quarter is in use, never below its creation capacity.
template <class T>
class channel {
 public:
  explicit channel(size_t capacity = 1)
      : minimum_capacity_(capacity ? capacity : 1), data_(minimum_capacity_) {}

  // Puts a copy of `element`; never blocks (the ring grows).
  void put(const T& element) {
    std::lock_guard lock(mutex_);
    if (count_ == ring_size()) grow();
    data_[write_] = element;
    ++count_;
    write_ = (write_ + 1) % ring_size();
    signal_.notify_one();
  }

  // Takes the oldest element, waiting while none is there.
  T take() {
    std::unique_lock lock(mutex_);
    signal_.wait(lock, [this] { return count_ > 0; });
    return take_locked();
  }

  // Takes the oldest element into `out` when one is waiting; false otherwise.
  bool try_take(T& out) {
    std::lock_guard lock(mutex_);
    if (count_ == 0) return false;
    out = take_locked();
    return true;
  }

  // Takes at most the elements waiting now, in order, without blocking.
  template <class Visit>
  size_t take_available(Visit&& visit) {
    size_t waiting = count();
    size_t taken = 0;
    T element{};
    while (taken < waiting && try_take(element)) {
      visit(element);
      ++taken;
    }
    return taken;
  }

  // Drops every waiting element and wakes every waiting taker.
  void clear() {
    std::lock_guard lock(mutex_);
    count_ = 0;
    read_ = write_ = 0;
    signal_.notify_all();
  }

  // Elements waiting and slots of the ring, each read under the lock.
  size_t count() {
    std::lock_guard lock(mutex_);
    return count_;
  }
  size_t capacity() {
    std::lock_guard lock(mutex_);
    return ring_size();
  }

 private:
  size_t ring_size() const { return data_.size(); }

  T take_locked() {
    T element = std::move(data_[read_]);
    read_ = (read_ + 1) % ring_size();
    --count_;
    if (ring_size() / 2 >= minimum_capacity_ && ring_size() / 4 >= count_) shrink();
    signal_.notify_one();
    return element;
  }

  void grow() {
    size_t old_capacity = ring_size();
    data_.resize(old_capacity * 2);
    if (read_ >= write_) {
      // The waiting run wraps the old end: move its tail to the end of the new ring.
      size_t tail = old_capacity - read_;
      std::move_backward(data_.begin() + read_, data_.begin() + old_capacity, data_.end());
      read_ = data_.size() - tail;
    }
  }

  void shrink() {
    size_t old_capacity = ring_size();
    size_t half = old_capacity / 2;
    if (read_ < write_ && write_ > half) {
      std::move(data_.begin() + read_, data_.begin() + write_, data_.begin());
      read_ = 0;
      write_ = count_;
    } else if (write_ < read_) {
      size_t tail = old_capacity - read_;
      std::move(data_.begin() + read_, data_.end(), data_.begin() + (half - tail));
      read_ = half + read_ - old_capacity;
    }
    data_.resize(half);
    data_.shrink_to_fit();
    read_ %= half;
    write_ %= half;
  }

  std::mutex mutex_;
  std::condition_variable signal_;
  size_t minimum_capacity_;
  std::vector<T> data_;
  size_t count_ = 0;
  size_t write_ = 0;
  size_t read_ = 0;
};

// Default hash of a key's bytes: h = 5381, then h = h * 33 xor each byte taken as signed.
inline unsigned hash_bytes(const void* key, size_t size) {
  unsigned h = 5381;
  const auto* bytes = static_cast<const signed char*>(key);
  for (size_t i = 0; i < size; ++i) h = (h * 33u) ^ static_cast<unsigned>(bytes[i]);
  return h;
}

// Integer mixing hash for 32-bit keys.
inline unsigned hash_int(uint32_t x) {
  x = x ^ (x >> 16);
  x = x * 0x45D9F3Bu;
  x = x ^ (x >> 16);
  x = x * 0x45D9F3Bu;
  x = x ^ (x >> 16);
  return x;
}

// Hash functor over the key's bytes (the default).
template <class K>
struct hash_of_bytes {
  unsigned operator()(const K& key) const {
    static_assert(std::is_trivially_copyable_v<K>);
    return hash_bytes(&key, sizeof(K));
  }
};

// Hash functor for 32-bit integer keys.
template <class K>
struct hash_of_int {
  unsigned operator()(const K& key) const {
    static_assert(sizeof(K) == 4);
    return hash_int(static_cast<uint32_t>(key));
  }
};

// Chained hash table: chains newest first, doubles its buckets when it holds as
// many entries as buckets, and falls back to 8 buckets when emptied by remove_if.
template <class K, class V, class Hash = hash_of_bytes<K>>
class hash_table {
 public:
  explicit hash_table(size_t bucket_count = 8) : buckets_(bucket_count ? bucket_count : 1) {}

  // Stores `value` under `key`, replacing an equal key's value; returns the stored value.
  V* put(const K& key, const V& value) {
    if (count_ == buckets_.size()) rehash(buckets_.size() * 2);
    auto& head = buckets_[bucket_of(key)];
    for (Node* node = head.get(); node; node = node->next.get()) {
      if (node->key == key) {
        node->value = value;
        return &node->value;
      }
    }
    auto node = std::make_unique<Node>(Node{nullptr, key, value});
    node->next = std::move(head);
    head = std::move(node);
    ++count_;
    return &head->value;
  }

  // The value stored under `key`, or nullptr.
  V* get(const K& key) {
    for (Node* node = buckets_[bucket_of(key)].get(); node; node = node->next.get())
      if (node->key == key) return &node->value;
    return nullptr;
  }

  // Moves every entry into `new_count` buckets (at least 8; ignored at 8 buckets or fewer
  // when the request is below 8). Chains come out reversed.
  void rehash(size_t new_count) {
    if (new_count < 8) {
      if (buckets_.size() <= 8) return;
      new_count = 8;
    }
    std::vector<std::unique_ptr<Node>> old = std::move(buckets_);
    buckets_ = std::vector<std::unique_ptr<Node>>(new_count);
    for (auto& chain : old) {
      std::unique_ptr<Node> node = std::move(chain);
      while (node) {
        std::unique_ptr<Node> next = std::move(node->next);
        auto& head = buckets_[bucket_of(node->key)];
        node->next = std::move(head);
        head = std::move(node);
        node = std::move(next);
      }
    }
  }

  // Removes every entry for which `predicate(key, value)` is true; returns the count left.
  template <class Predicate>
  size_t remove_if(Predicate&& predicate) {
    size_t removed = 0;
    for (auto& head : buckets_) {
      std::unique_ptr<Node>* link = &head;
      while (*link) {
        if (predicate((*link)->key, (*link)->value)) {
          *link = std::move((*link)->next);
          --count_;
          ++removed;
        } else {
          link = &(*link)->next;
        }
      }
    }
    if (removed > 0 && count_ == 0) rehash(8);
    return count_;
  }

  // Calls `visit(key, value)` for every entry, bucket by bucket.
  template <class Visit>
  void for_each(Visit&& visit) {
    for (auto& head : buckets_)
      for (Node* node = head.get(); node; node = node->next.get()) visit(node->key, node->value);
  }

  // Entries stored, and the length of the bucket array.
  size_t count() const { return count_; }
  size_t bucket_count() const { return buckets_.size(); }

 private:
  struct Node {
    std::unique_ptr<Node> next;
    K key;
    V value;
  };

  size_t bucket_of(const K& key) const { return static_cast<unsigned>(Hash{}(key)) % buckets_.size(); }

  std::vector<std::unique_ptr<Node>> buckets_;
  size_t count_ = 0;
};
