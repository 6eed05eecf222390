// The native methods of the Java class com.qumo.algorithms.swig.algoJNI. Each
// converts its arguments, performs one library operation and converts the
// result. Objects cross as registry handles (java/java_handles.h); every
// handle, index and count is checked before memory is touched, and no C++
// exception leaves a native: Guard turns each into the Java exception of the
// table below and the native returns its zero result. The header included
// here is the one javac writes from algoJNI.java, so the compiler holds every
// name and signature to the Java declarations.
#include <jni.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "com_qumo_algorithms_swig_algoJNI.h"
#include "foundation/logging.h"
#include "foundation/memory_exhaustion.h"
#include "java/java_failures.h"
#include "java/java_handles.h"
#include "java/java_strings.h"
#include "realtime/gait_engine.h"
#include "realtime/mtbi.h"
#include "realtime/realtime_records.h"

namespace qumo::java {
namespace {

using realtime::Feedback;
using realtime::Metric;
using realtime::Sample;
using realtime::UserInfo;
using realtime::gait::GaitTrack;
using realtime::mtbi::MTBI;

// Each code's Java exception class; the last row (code 0) names the class of
// any code not listed.
struct JavaExceptionRow {
  int code;
  const char* java_exception;
};
const JavaExceptionRow java_exceptions[] = {
    {1, "java/lang/OutOfMemoryError"},     {2, "java/io/IOException"},
    {3, "java/lang/RuntimeException"},     {4, "java/lang/IndexOutOfBoundsException"},
    {5, "java/lang/ArithmeticException"},  {6, "java/lang/IllegalArgumentException"},
    {7, "java/lang/NullPointerException"}, {8, "java/lang/RuntimeException"},
    {9, "java/lang/UnknownError"},         {10, "java/lang/IllegalStateException"},
    {0, "java/lang/UnknownError"},
};

// Raises the Java exception of `code` with `message`, replacing any pending
// one. The message crosses as UTF-16 (ThrowNew would read it as modified
// UTF-8, which a library text need not be).
void SWIG_JavaThrowException(JNIEnv* env, int code, const std::string& message) {
  const JavaExceptionRow* row = java_exceptions;
  while (row->code != code && row->code != 0) {
    ++row;
  }
  env->ExceptionClear();
  const jclass type = env->FindClass(row->java_exception);
  if (type == nullptr) {
    return;
  }
  const jmethodID constructor = env->GetMethodID(type, "<init>", "(Ljava/lang/String;)V");
  if (constructor != nullptr) {
    const std::u16string text = Utf16FromUtf8(message);
    const jstring javaText =
        env->NewString(reinterpret_cast<const jchar*>(text.data()), static_cast<jsize>(text.size()));
    if (javaText != nullptr) {
      const jobject exception = env->NewObject(type, constructor, javaText);
      if (exception != nullptr && !env->ExceptionCheck()) {
        env->Throw(static_cast<jthrowable>(exception));
        env->DeleteLocalRef(exception);
      }
      env->DeleteLocalRef(javaText);
    }
  }
  env->DeleteLocalRef(type);
}

// Raises the exception in flight as its Java exception; called in a catch.
// Memory exhaustion (an OutOfMemoryError) is also noted in the calling thread.
void RaiseCurrent(JNIEnv* env) noexcept {
  NoteIfMemoryExhaustion();
  try {
    const JavaFailure failure = DescribeFailure(std::current_exception());
    if (failure.code != 0) {
      SWIG_JavaThrowException(env, failure.code, failure.message);
    }
  } catch (...) {
    // Only memory can run out here.
    NoteIfMemoryExhaustion();
    env->ExceptionClear();
    const jclass type = env->FindClass("java/lang/OutOfMemoryError");
    if (type != nullptr) {
      env->ThrowNew(type, "out of memory");
      env->DeleteLocalRef(type);
    }
  }
}

// Runs a native's body; any exception becomes a Java exception and the zero
// result is returned.
template <typename Result, typename Body>
Result Guard(JNIEnv* env, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    RaiseCurrent(env);
  }
  return Result();
}

HandleRegistry& Handles() { return HandleRegistry::Instance(); }

// An object found by its handle, kept alive while the Ref lives.
template <typename T>
struct Ref {
  T* object;
  Found found;
  T& operator*() const { return *object; }
  T* operator->() const { return object; }
};

template <typename T>
Ref<T> Get(jlong handle, Kind kind, const char* nullMessage = nullptr) {
  Found found = Handles().Find(handle, {kind}, nullMessage);
  return Ref<T>{static_cast<T*>(found.object), std::move(found)};
}

// Holds the objects of a call (Refs or Founds) for the rest of it: the lists,
// records and arrays of several threads are serialised per owned object.
inline const Found* FoundOf(const Found& found) { return &found; }
template <typename T>
const Found* FoundOf(const Ref<T>& ref) {
  return &ref.found;
}
template <typename... Objects>
ExclusiveUse Exclusive(const Objects&... objects) {
  return ExclusiveUse(Handles(), {FoundOf(objects)...});
}

template <typename T>
jlong Own(Kind kind, T value) {
  return Handles().Own(kind, std::make_shared<T>(std::move(value)));
}

// A Java string as standard UTF-8; a null string raises "null string".
std::string FromJava(JNIEnv* env, jstring text) {
  if (text == nullptr) {
    throw JavaFailure{kJavaNullPointerException, "null string"};
  }
  const jsize length = env->GetStringLength(text);
  std::u16string units(static_cast<std::size_t>(length), u'\0');
  env->GetStringRegion(text, 0, length, reinterpret_cast<jchar*>(units.data()));
  if (env->ExceptionCheck()) {
    throw JavaExceptionPending{};
  }
  return Utf8FromUtf16(units);
}

// A new Java string of a library text up to its first zero byte.
jstring ToJava(JNIEnv* env, const std::string& text) {
  const std::u16string units = Utf16FromUtf8(text);
  const jstring result = env->NewString(reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size()));
  if (result == nullptr) {
    throw JavaExceptionPending{};
  }
  return result;
}

[[noreturn]] void IndexOutOfRange(const char* message) { throw std::out_of_range(message); }

// ---- The list classes ----

template <typename Element>
struct ListOf;
template <>
struct ListOf<std::int32_t> {
  static constexpr Kind kList = Kind::IntVector;
  static constexpr const char* kType = "std::vector< int >";
};
template <>
struct ListOf<double> {
  static constexpr Kind kList = Kind::DoubleVector;
  static constexpr const char* kType = "std::vector< double >";
};
template <>
struct ListOf<Sample> {
  static constexpr Kind kList = Kind::SampleVector;
  static constexpr const char* kType = "std::vector< qumo::realtime::Sample >";
  static constexpr Kind kElement = Kind::Sample;
  static constexpr const char* kElementType = "qumo::realtime::Sample";
};
template <>
struct ListOf<Metric> {
  static constexpr Kind kList = Kind::MetricVector;
  static constexpr const char* kType = "std::vector< qumo::realtime::Metric >";
  static constexpr Kind kElement = Kind::Metric;
  static constexpr const char* kElementType = "qumo::realtime::Metric";
};
template <>
struct ListOf<std::vector<double>> {
  static constexpr Kind kList = Kind::DoubleVectorVector;
  static constexpr const char* kType = "std::vector< std::vector< double > >";
  static constexpr Kind kElement = Kind::DoubleVector;
  static constexpr const char* kElementType = "std::vector< double >";
};

template <typename Element>
struct Lists {
  using List = std::vector<Element>;
  using Traits = ListOf<Element>;

  // Every operation holds the list (and the owner of an element argument)
  // from its look-up to its end, views included: a list element read on one
  // thread while another grows the list would be read from freed memory.
  static Ref<List> Self(jlong handle) { return Get<List>(handle, Traits::kList); }

  // Runs `change` on the list; when its size or capacity moved, the views
  // into its elements die.
  template <typename Change>
  static void Resizing(List& list, Change&& change) {
    const std::size_t size = list.size();
    const std::size_t capacity = list.capacity();
    change();
    if (list.size() != size || list.capacity() != capacity) {
      Handles().Changed(&list, Traits::kList);
    }
  }

  static std::size_t Checked(const List& list, jint index) {
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) {
      IndexOutOfRange("vector index out of range");
    }
    return static_cast<std::size_t>(index);
  }

  // The element a value handle names (the three handle classes).
  static Ref<Element> ValueArgument(jlong handle) {
    static const std::string message = std::string(Traits::kType) + "::value_type const & reference is null";
    return Get<Element>(handle, Traits::kElement, message.c_str());
  }

  static jlong New() { return Own(Traits::kList, List()); }
  static jlong Copy(jlong other) {
    static const std::string message = std::string(Traits::kType) + " const & reference is null";
    const Ref<List> source = Get<List>(other, Traits::kList, message.c_str());
    const ExclusiveUse use = Exclusive(source);
    return Own(Traits::kList, List(*source));
  }
  static jlong Fill(jint count, const Element& value) {
    if (count < 0) {
      IndexOutOfRange("vector count must be positive");
    }
    return Own(Traits::kList, List(static_cast<std::size_t>(count), value));
  }
  static jlong Capacity(jlong self) {
    const Ref<List> list = Self(self);
    const ExclusiveUse use = Exclusive(list);
    return static_cast<jlong>(list->capacity());
  }
  static void Reserve(jlong self, jlong n) {
    const Ref<List> list = Self(self);
    const ExclusiveUse use = Exclusive(list);
    const std::uint64_t count = static_cast<std::uint64_t>(n);
    if (count > list->max_size()) {
      throw std::length_error("vector::reserve");
    }
    Resizing(*list, [&] { list->reserve(static_cast<std::size_t>(count)); });
  }
  static jboolean IsEmpty(jlong self) {
    const Ref<List> list = Self(self);
    const ExclusiveUse use = Exclusive(list);
    return list->empty() ? JNI_TRUE : JNI_FALSE;
  }
  static void Clear(jlong self) {
    const Ref<List> list = Self(self);
    const ExclusiveUse use = Exclusive(list);
    Resizing(*list, [&] { list->clear(); });
  }
  static jint Size(jlong self) {
    const Ref<List> list = Self(self);
    const ExclusiveUse use = Exclusive(list);
    if (list->size() > static_cast<std::size_t>(INT_MAX)) {
      IndexOutOfRange("vector size is too large to fit into a Java int");
    }
    return static_cast<jint>(list->size());
  }
  static Element ValueAt(jlong self, jint index) {
    const Ref<List> list = Self(self);
    const ExclusiveUse use = Exclusive(list);
    return (*list)[Checked(*list, index)];
  }

  // Add, Insert and Set take their value as a plain value (the numeric
  // lists) or as the element a handle names (the three handle classes),
  // which is looked up before the list.
  static void Add(jlong self, const Element& value) { Add(self, value, nullptr); }
  static void AddHandle(jlong self, jlong value) {
    const Ref<Element> element = ValueArgument(value);
    Add(self, *element, &element.found);
  }
  static void Insert(jlong self, jint index, const Element& value) { Insert(self, index, value, nullptr); }
  static void InsertHandle(jlong self, jint index, jlong value) {
    const Ref<Element> element = ValueArgument(value);
    Insert(self, index, *element, &element.found);
  }
  // Stores a copy of value at index and returns the previous element.
  static Element Set(jlong self, jint index, const Element& value) { return Set(self, index, value, nullptr); }
  static Element SetHandle(jlong self, jint index, jlong value) {
    const Ref<Element> element = ValueArgument(value);
    return Set(self, index, *element, &element.found);
  }

  // Removes the element at index and returns it.
  static Element Remove(jlong self, jint index) {
    const Ref<List> list = Self(self);
    const ExclusiveUse use = Exclusive(list);
    const std::size_t at = Checked(*list, index);
    Element removed(std::move((*list)[at]));
    Resizing(*list, [&] { list->erase(list->begin() + static_cast<std::ptrdiff_t>(at)); });
    return removed;
  }
  static void RemoveRange(jlong self, jint from, jint to) {
    const Ref<List> list = Self(self);
    const ExclusiveUse use = Exclusive(list);
    if (from < 0 || from > to || static_cast<std::size_t>(to) > list->size()) {
      IndexOutOfRange("vector index out of range");
    }
    Resizing(*list, [&] { list->erase(list->begin() + from, list->begin() + to); });
  }
  static void Delete(jlong self) { Handles().Release(self, Traits::kList); }

  // The handle classes: elements cross as handles.
  static jlong FillFromHandle(jint count, jlong value) {
    static const std::string message = std::string(Traits::kElementType) + " const & reference is null";
    const Ref<Element> element = Get<Element>(value, Traits::kElement, message.c_str());
    const ExclusiveUse use = Exclusive(element);
    return Fill(count, *element);
  }
  static jlong View(jlong self, jint index) {
    const Ref<List> list = Self(self);
    const ExclusiveUse use = Exclusive(list);
    return Handles().View(Traits::kElement, &(*list)[Checked(*list, index)], self);
  }

 private:
  // `owner`: the found element argument, held with the list (null for a
  // plain value).
  static void Add(jlong self, const Element& value, const Found* owner) {
    const Ref<List> list = Self(self);
    const ExclusiveUse use(Handles(), {&list.found, owner});
    Element copy(value);  // `value` may be an element of this very list
    Resizing(*list, [&] { list->push_back(std::move(copy)); });
  }
  static void Insert(jlong self, jint index, const Element& value, const Found* owner) {
    const Ref<List> list = Self(self);
    const ExclusiveUse use(Handles(), {&list.found, owner});
    if (index < 0 || static_cast<std::size_t>(index) > list->size()) {
      IndexOutOfRange("vector index out of range");
    }
    Element copy(value);
    Resizing(*list, [&] { list->insert(list->begin() + index, std::move(copy)); });
  }
  static Element Set(jlong self, jint index, const Element& value, const Found* owner) {
    const Ref<List> list = Self(self);
    const ExclusiveUse use(Handles(), {&list.found, owner});
    const std::size_t at = Checked(*list, index);
    Element replacement(value);
    Element previous(std::move((*list)[at]));
    (*list)[at] = std::move(replacement);
    return previous;
  }
};

// ---- The C arrays ----

template <typename Element>
struct ArrayOf;
template <>
struct ArrayOf<std::uint32_t> {
  static constexpr Kind kArray = Kind::UIntArray;
  static constexpr Kind kPointer = Kind::UIntPointer;
};
template <>
struct ArrayOf<std::int32_t> {
  static constexpr Kind kArray = Kind::IntArray;
  static constexpr Kind kPointer = Kind::IntPointer;
};
template <>
struct ArrayOf<unsigned char> {
  static constexpr Kind kArray = Kind::UCharArray;
  static constexpr Kind kPointer = Kind::UCharPointer;
};
template <>
struct ArrayOf<char> {
  static constexpr Kind kArray = Kind::CharArray;
  static constexpr Kind kPointer = Kind::UCharPointer;  // never handed out: cast gives a string
};
template <>
struct ArrayOf<std::uint64_t> {
  static constexpr Kind kArray = Kind::UInt64Array;
  static constexpr Kind kPointer = Kind::UInt64Pointer;
};
template <>
struct ArrayOf<double> {
  static constexpr Kind kArray = Kind::DoubleArray;
  static constexpr Kind kPointer = Kind::DoublePointer;
};

template <typename Element>
struct Arrays {
  using Traits = ArrayOf<Element>;

  // `count` zeros; an array knows its length, so every index is checked.
  static jlong New(jint count) {
    if (count < 0) {
      IndexOutOfRange("array count must not be negative");
    }
    std::shared_ptr<Element[]> elements(new Element[static_cast<std::size_t>(count)]());
    Element* first = elements.get();
    return Handles().Own(Traits::kArray, std::shared_ptr<void>(elements, first), first,
                         static_cast<std::size_t>(count));
  }
  static void Delete(jlong self) { Handles().Release(self, Traits::kArray); }
  // The element's address: the length never changes, so the index needs no
  // guard, the element itself does.
  static Element& At(const Found& array, jint index) {
    if (index < 0 || static_cast<std::size_t>(index) >= array.length) {
      IndexOutOfRange("array index out of range");
    }
    return static_cast<Element*>(array.object)[index];
  }
  static Found Self(jlong self) { return Handles().Find(self, {Traits::kArray}); }
  static Element Load(jlong self, jint index) {
    const Found array = Self(self);
    const Element& element = At(array, index);
    const ExclusiveUse use = Exclusive(array);
    return element;
  }
  static void Store(jlong self, jint index, Element value) {
    const Found array = Self(self);
    Element& element = At(array, index);
    const ExclusiveUse use = Exclusive(array);
    element = value;
  }
  static jlong Cast(jlong self) {
    const Found array = Self(self);
    return Handles().View(Traits::kPointer, array.object, self, array.length);
  }
  // A view of what a pointer from Cast (or a sample's field) points at; the
  // null pointer gives the null array.
  static jlong FromPointer(jlong pointer) {
    if (pointer == 0) {
      return 0;
    }
    const Found target = Handles().Find(pointer, {Traits::kPointer});
    return Handles().View(Traits::kArray, target.object, pointer, target.length);
  }
};

// ---- Records ----

// Every field access holds the record: it may be an element of a list that
// another thread is changing. A setter given the null record raises
// "<Class> handle is null", as the getters do.

// The array fields of Sample take their doubles from a pointer (or a
// DoubleArray) that must hold at least as many.
template <std::size_t N>
void SetField(jlong self, std::array<double, N> Sample::*field, jlong source) {
  const Ref<Sample> sample = Get<Sample>(self, Kind::Sample);
  const Found values = Handles().Find(source, {Kind::DoublePointer, Kind::DoubleArray});
  if (values.length < N) {
    IndexOutOfRange("array index out of range");
  }
  const ExclusiveUse use = Exclusive(sample, values);
  std::memmove(((*sample).*field).data(), values.object, N * sizeof(double));
}
template <std::size_t N>
jlong GetField(jlong self, std::array<double, N> Sample::*field) {
  const Ref<Sample> sample = Get<Sample>(self, Kind::Sample);
  const ExclusiveUse use = Exclusive(sample);
  return Handles().View(Kind::DoublePointer, ((*sample).*field).data(), self, N);
}

// A number or text field, copied in or out.
template <typename Record, typename Value>
void StoreInField(jlong self, Kind kind, Value Record::*field, Value value) {
  const Ref<Record> record = Get<Record>(self, kind);
  const ExclusiveUse use = Exclusive(record);
  (*record).*field = value;
}
template <typename Record, typename Value>
Value ValueOfField(jlong self, Kind kind, Value Record::*field) {
  const Ref<Record> record = Get<Record>(self, kind);
  const ExclusiveUse use = Exclusive(record);
  return (*record).*field;
}

// A string field: the string converts first.
template <typename Record>
void SetText(JNIEnv* env, jlong self, Kind kind, std::string Record::*field, jstring value) {
  std::string text = FromJava(env, value);
  const Ref<Record> record = Get<Record>(self, kind);
  const ExclusiveUse use = Exclusive(record);
  (*record).*field = std::move(text);
}
template <typename Record>
jstring GetText(JNIEnv* env, jlong self, Kind kind, std::string Record::*field) {
  return ToJava(env, ValueOfField(self, kind, field));
}

// A list or record field: replaced by a copy of the value (so setting it from
// itself changes nothing); views into its old elements die.
template <typename Record, typename Value>
void SetCopy(jlong self, Kind kind, Value Record::*field, jlong value, Kind valueKind) {
  const Ref<Value> source = Get<Value>(value, valueKind);
  const Ref<Record> record = Get<Record>(self, kind);
  const ExclusiveUse use = Exclusive(source, record);
  Value copy(*source);
  Value& target = (*record).*field;
  target = std::move(copy);
  Handles().Changed(&target, valueKind);
}
template <typename Record, typename Value>
jlong ViewField(jlong self, Kind kind, Value Record::*field, Kind valueKind) {
  const Ref<Record> record = Get<Record>(self, kind);
  const ExclusiveUse use = Exclusive(record);
  return Handles().View(valueKind, &((*record).*field), self);
}

// The head-movement engine sizes its buffers by the rate and the sway window
// it is given: beyond what a body-worn sensor and a balance test need, a
// call would take gigabytes and minutes, so the binding refuses it before the
// engine allocates anything. The rate bound is the gait engine's own.
constexpr int kHighestSampleRate = 1280;  // Hz
constexpr int kLongestSwayWindow = 600;   // s

void CheckBufferSizes(double sampleRate, double swayWindowDuration) {
  // A rate or window that is not a number passes here: the engine refuses it.
  if (sampleRate > kHighestSampleRate) {
    throw JavaFailure{kJavaIllegalArgumentException,
                      "sampleRate must not exceed " + std::to_string(kHighestSampleRate) + " Hz"};
  }
  if (swayWindowDuration > kLongestSwayWindow) {
    throw JavaFailure{kJavaIllegalArgumentException,
                      "swayWindowDuration must not exceed " + std::to_string(kLongestSwayWindow) + " s"};
  }
}

const char* const kNullSamples = "std::vector< qumo::realtime::Sample > & reference is null";

}  // namespace
}  // namespace qumo::java

using namespace qumo::java;  // NOLINT: the natives below are the binding's own

#define QUMO_NATIVE(result, name) extern "C" JNIEXPORT result JNICALL Java_com_qumo_algorithms_swig_algoJNI_##name

// The 15 methods of a list class. A value crosses as J (the numeric lists)
// or as a handle with its holder (the other three).
#define QUMO_LIST_COMMON(C, E)                                                                           \
  QUMO_NATIVE(jlong, new_1##C##_1_1SWIG_10)(JNIEnv * env, jclass) {                                      \
    return Guard<jlong>(env, [&] { return Lists<E>::New(); });                                           \
  }                                                                                                      \
  QUMO_NATIVE(jlong, new_1##C##_1_1SWIG_11)(JNIEnv * env, jclass, jlong other, jobject) {                \
    return Guard<jlong>(env, [&] { return Lists<E>::Copy(other); });                                     \
  }                                                                                                      \
  QUMO_NATIVE(jlong, C##_1capacity)(JNIEnv * env, jclass, jlong self, jobject) {                         \
    return Guard<jlong>(env, [&] { return Lists<E>::Capacity(self); });                                  \
  }                                                                                                      \
  QUMO_NATIVE(void, C##_1reserve)(JNIEnv * env, jclass, jlong self, jobject, jlong n) {                  \
    Guard<void>(env, [&] { Lists<E>::Reserve(self, n); });                                               \
  }                                                                                                      \
  QUMO_NATIVE(jboolean, C##_1isEmpty)(JNIEnv * env, jclass, jlong self, jobject) {                       \
    return Guard<jboolean>(env, [&] { return Lists<E>::IsEmpty(self); });                                \
  }                                                                                                      \
  QUMO_NATIVE(void, C##_1clear)(JNIEnv * env, jclass, jlong self, jobject) {                             \
    Guard<void>(env, [&] { Lists<E>::Clear(self); });                                                    \
  }                                                                                                      \
  QUMO_NATIVE(jint, C##_1doSize)(JNIEnv * env, jclass, jlong self, jobject) {                            \
    return Guard<jint>(env, [&] { return Lists<E>::Size(self); });                                       \
  }                                                                                                      \
  QUMO_NATIVE(void, C##_1doRemoveRange)(JNIEnv * env, jclass, jlong self, jobject, jint from, jint to) { \
    Guard<void>(env, [&] { Lists<E>::RemoveRange(self, from, to); });                                    \
  }                                                                                                      \
  QUMO_NATIVE(void, delete_1##C)(JNIEnv * env, jclass, jlong self) {                                     \
    Guard<void>(env, [&] { Lists<E>::Delete(self); });                                                   \
  }

#define QUMO_VALUE_LIST(C, E, J)                                                                             \
  QUMO_LIST_COMMON(C, E)                                                                                     \
  QUMO_NATIVE(jlong, new_1##C##_1_1SWIG_12)(JNIEnv * env, jclass, jint count, J value) {                     \
    return Guard<jlong>(env, [&] { return Lists<E>::Fill(count, value); });                                  \
  }                                                                                                          \
  QUMO_NATIVE(void, C##_1doAdd_1_1SWIG_10)(JNIEnv * env, jclass, jlong self, jobject, J value) {             \
    Guard<void>(env, [&] { Lists<E>::Add(self, value); });                                                   \
  }                                                                                                          \
  QUMO_NATIVE(void, C##_1doAdd_1_1SWIG_11)(JNIEnv * env, jclass, jlong self, jobject, jint index, J value) { \
    Guard<void>(env, [&] { Lists<E>::Insert(self, index, value); });                                         \
  }                                                                                                          \
  QUMO_NATIVE(J, C##_1doRemove)(JNIEnv * env, jclass, jlong self, jobject, jint index) {                     \
    return Guard<J>(env, [&] { return Lists<E>::Remove(self, index); });                                     \
  }                                                                                                          \
  QUMO_NATIVE(J, C##_1doGet)(JNIEnv * env, jclass, jlong self, jobject, jint index) {                        \
    return Guard<J>(env, [&] { return Lists<E>::ValueAt(self, index); });                                    \
  }                                                                                                          \
  QUMO_NATIVE(J, C##_1doSet)(JNIEnv * env, jclass, jlong self, jobject, jint index, J value) {               \
    return Guard<J>(env, [&] { return Lists<E>::Set(self, index, value); });                                 \
  }

#define QUMO_HANDLE_LIST(C, E)                                                                                   \
  QUMO_LIST_COMMON(C, E)                                                                                         \
  QUMO_NATIVE(jlong, new_1##C##_1_1SWIG_12)(JNIEnv * env, jclass, jint count, jlong value, jobject) {            \
    return Guard<jlong>(env, [&] { return Lists<E>::FillFromHandle(count, value); });                            \
  }                                                                                                              \
  QUMO_NATIVE(void, C##_1doAdd_1_1SWIG_10)(JNIEnv * env, jclass, jlong self, jobject, jlong value, jobject) {    \
    Guard<void>(env, [&] { Lists<E>::AddHandle(self, value); });                                                 \
  }                                                                                                              \
  QUMO_NATIVE(void, C##_1doAdd_1_1SWIG_11)                                                                       \
  (JNIEnv * env, jclass, jlong self, jobject, jint index, jlong value, jobject) {                                \
    Guard<void>(env, [&] { Lists<E>::InsertHandle(self, index, value); });                                       \
  }                                                                                                              \
  QUMO_NATIVE(jlong, C##_1doRemove)(JNIEnv * env, jclass, jlong self, jobject, jint index) {                     \
    return Guard<jlong>(env, [&] { return Own(ListOf<E>::kElement, Lists<E>::Remove(self, index)); });           \
  }                                                                                                              \
  QUMO_NATIVE(jlong, C##_1doGet)(JNIEnv * env, jclass, jlong self, jobject, jint index) {                        \
    return Guard<jlong>(env, [&] { return Lists<E>::View(self, index); });                                       \
  }                                                                                                              \
  QUMO_NATIVE(jlong, C##_1doSet)                                                                                 \
  (JNIEnv * env, jclass, jlong self, jobject, jint index, jlong value, jobject) {                                \
    return Guard<jlong>(env, [&] { return Own(ListOf<E>::kElement, Lists<E>::SetHandle(self, index, value)); }); \
  }

QUMO_VALUE_LIST(IntVector, std::int32_t, jint)
QUMO_VALUE_LIST(DoubleVector, double, jdouble)
QUMO_HANDLE_LIST(SampleVector, Sample)
QUMO_HANDLE_LIST(MetricVector, Metric)
QUMO_HANDLE_LIST(DoubleVectorVector, std::vector<double>)

// The six methods of an array class; J is the Java type of an element,
// Read and Write convert it. CharArray and UInt64Array convert their own.
#define QUMO_ARRAY_COMMON(A, E)                                      \
  QUMO_NATIVE(jlong, new_1##A)(JNIEnv * env, jclass, jint count) {   \
    return Guard<jlong>(env, [&] { return Arrays<E>::New(count); }); \
  }                                                                  \
  QUMO_NATIVE(void, delete_1##A)(JNIEnv * env, jclass, jlong self) { \
    Guard<void>(env, [&] { Arrays<E>::Delete(self); });              \
  }

#define QUMO_ARRAY_POINTERS(A, E)                                              \
  QUMO_NATIVE(jlong, A##_1cast)(JNIEnv * env, jclass, jlong self, jobject) {   \
    return Guard<jlong>(env, [&] { return Arrays<E>::Cast(self); });           \
  }                                                                            \
  QUMO_NATIVE(jlong, A##_1frompointer)(JNIEnv * env, jclass, jlong pointer) {  \
    return Guard<jlong>(env, [&] { return Arrays<E>::FromPointer(pointer); }); \
  }

#define QUMO_ARRAY(A, E, J, Read, Write)                                                            \
  QUMO_ARRAY_COMMON(A, E)                                                                           \
  QUMO_ARRAY_POINTERS(A, E)                                                                         \
  QUMO_NATIVE(J, A##_1getitem)(JNIEnv * env, jclass, jlong self, jobject, jint index) {             \
    return Guard<J>(env, [&] {                                                                      \
      const E element = Arrays<E>::Load(self, index);                                               \
      return static_cast<J>(Read);                                                                  \
    });                                                                                             \
  }                                                                                                 \
  QUMO_NATIVE(void, A##_1setitem)(JNIEnv * env, jclass, jlong self, jobject, jint index, J value) { \
    Guard<void>(env, [&] { Arrays<E>::Store(self, index, static_cast<E>(Write)); });                \
  }

// Unsigned elements read as non-negative numbers and store the low bits.
QUMO_ARRAY(UIntArray, std::uint32_t, jlong, element, static_cast<std::uint64_t>(value) & 0xFFFFFFFFu)
QUMO_ARRAY(IntArray, std::int32_t, jint, element, value)
QUMO_ARRAY(UCharArray, unsigned char, jshort, element, static_cast<std::uint16_t>(value) & 0xFFu)
QUMO_ARRAY(DoubleArray, double, jdouble, element, value)

// A character reads sign-extended to 16 bits (0xE9 as U+FFE9).
QUMO_ARRAY_COMMON(CharArray, char)
QUMO_NATIVE(jchar, CharArray_1getitem)(JNIEnv* env, jclass, jlong self, jobject, jint index) {
  return Guard<jchar>(env, [&] {
    const char element = Arrays<char>::Load(self, index);
    return static_cast<jchar>(static_cast<std::int16_t>(static_cast<signed char>(element)));
  });
}
QUMO_NATIVE(void, CharArray_1setitem)(JNIEnv* env, jclass, jlong self, jobject, jint index, jchar value) {
  Guard<void>(env, [&] { Arrays<char>::Store(self, index, static_cast<char>(value & 0xFFu)); });
}
// The bytes up to the first zero byte, or to the array's end when it holds
// none; the null array gives the null string.
QUMO_NATIVE(jstring, CharArray_1cast)(JNIEnv* env, jclass, jlong self, jobject) {
  return Guard<jstring>(env, [&]() -> jstring {
    if (self == 0) {
      return nullptr;
    }
    const Found array = Arrays<char>::Self(self);
    std::string text;
    {
      const ExclusiveUse use = Exclusive(array);
      const char* bytes = static_cast<const char*>(array.object);
      text.assign(bytes, std::find(bytes, bytes + array.length, '\0'));
    }
    return ToJava(env, text);
  });
}
// A new array (owned by the caller) of the string's UTF-8 bytes and a zero.
QUMO_NATIVE(jlong, CharArray_1frompointer)(JNIEnv* env, jclass, jstring text) {
  return Guard<jlong>(env, [&] {
    const std::string bytes = FromJava(env, text);
    const jlong handle = Arrays<char>::New(static_cast<jint>(std::min<std::size_t>(bytes.size() + 1, INT_MAX)));
    const Found array = Arrays<char>::Self(handle);
    std::memcpy(array.object, bytes.data(), array.length - 1);
    return handle;
  });
}

// A 64-bit unsigned element crosses as a java.math.BigInteger.
QUMO_ARRAY_COMMON(UInt64Array, std::uint64_t)
QUMO_ARRAY_POINTERS(UInt64Array, std::uint64_t)
QUMO_NATIVE(jobject, UInt64Array_1getitem)(JNIEnv* env, jclass, jlong self, jobject, jint index) {
  return Guard<jobject>(env, [&]() -> jobject {
    const std::uint64_t element = Arrays<std::uint64_t>::Load(self, index);
    // A leading zero byte keeps the number non-negative.
    jbyte bytes[9] = {0};
    for (int i = 0; i < 8; ++i) {
      bytes[8 - i] = static_cast<jbyte>((element >> (8 * i)) & 0xFFu);
    }
    const jbyteArray array = env->NewByteArray(9);
    if (array == nullptr) {
      throw JavaExceptionPending{};
    }
    env->SetByteArrayRegion(array, 0, 9, bytes);
    const jclass type = env->FindClass("java/math/BigInteger");
    if (type == nullptr) {
      env->DeleteLocalRef(array);
      throw JavaExceptionPending{};
    }
    const jmethodID constructor = env->GetMethodID(type, "<init>", "([B)V");
    const jobject number = constructor != nullptr ? env->NewObject(type, constructor, array) : nullptr;
    const bool raised = env->ExceptionCheck();
    env->DeleteLocalRef(array);
    env->DeleteLocalRef(type);
    if (raised || number == nullptr) {
      throw JavaExceptionPending{};
    }
    return number;
  });
}
QUMO_NATIVE(void, UInt64Array_1setitem)(JNIEnv* env, jclass, jlong self, jobject, jint index, jobject value) {
  Guard<void>(env, [&] {
    // The element is held only for the store: the conversion calls into the
    // virtual machine, which may run Java code that uses this array.
    const Found elements = Arrays<std::uint64_t>::Self(self);
    std::uint64_t& element = Arrays<std::uint64_t>::At(elements, index);
    if (value == nullptr) {
      throw JavaFailure{kJavaNullPointerException, "BigInteger null"};
    }
    const jclass type = env->GetObjectClass(value);
    const jmethodID toByteArray = env->GetMethodID(type, "toByteArray", "()[B");
    env->DeleteLocalRef(type);
    if (toByteArray == nullptr) {
      throw JavaExceptionPending{};
    }
    const auto array = static_cast<jbyteArray>(env->CallObjectMethod(value, toByteArray));
    if (env->ExceptionCheck() || array == nullptr) {
      throw JavaExceptionPending{};
    }
    const jsize length = env->GetArrayLength(array);
    std::vector<jbyte> bytes(static_cast<std::size_t>(length));
    env->GetByteArrayRegion(array, 0, length, bytes.data());
    env->DeleteLocalRef(array);
    if (env->ExceptionCheck()) {
      throw JavaExceptionPending{};
    }
    // Two's complement, most significant byte first: the first byte
    // sign-extended, the low 64 bits kept.
    std::uint64_t number = 0;
    if (!bytes.empty()) {
      number = static_cast<std::uint64_t>(static_cast<std::int64_t>(bytes[0]));
      for (std::size_t i = 1; i < bytes.size(); ++i) {
        number = (number << 8) + static_cast<std::uint8_t>(bytes[i]);
      }
    }
    const ExclusiveUse use = Exclusive(elements);
    element = number;
  });
}

// ---- Records ----

#define QUMO_RECORD_LIFE(R)                                                      \
  QUMO_NATIVE(jlong, new_1##R)(JNIEnv * env, jclass) {                           \
    return Guard<jlong>(env, [&] { return Own(Kind::R, qumo::realtime::R()); }); \
  }                                                                              \
  QUMO_NATIVE(void, delete_1##R)(JNIEnv * env, jclass, jlong self) {             \
    Guard<void>(env, [&] { Handles().Release(self, Kind::R); });                 \
  }

QUMO_RECORD_LIFE(Sample)
QUMO_RECORD_LIFE(UserInfo)
QUMO_RECORD_LIFE(Metric)
QUMO_RECORD_LIFE(Feedback)

QUMO_NATIVE(void, Sample_1monitorId_1set)(JNIEnv* env, jclass, jlong self, jobject, jint value) {
  Guard<void>(env, [&] { StoreInField(self, Kind::Sample, &Sample::monitorId, std::int32_t{value}); });
}
QUMO_NATIVE(jint, Sample_1monitorId_1get)(JNIEnv* env, jclass, jlong self, jobject) {
  return Guard<jint>(env, [&] { return ValueOfField(self, Kind::Sample, &Sample::monitorId); });
}

#define QUMO_SAMPLE_ARRAY(F)                                                                      \
  QUMO_NATIVE(void, Sample_1##F##_1set)(JNIEnv * env, jclass, jlong self, jobject, jlong value) { \
    Guard<void>(env, [&] { SetField(self, &Sample::F, value); });                                 \
  }                                                                                               \
  QUMO_NATIVE(jlong, Sample_1##F##_1get)(JNIEnv * env, jclass, jlong self, jobject) {             \
    return Guard<jlong>(env, [&] { return GetField(self, &Sample::F); });                         \
  }
QUMO_SAMPLE_ARRAY(accelerometer)
QUMO_SAMPLE_ARRAY(gyroscope)
QUMO_SAMPLE_ARRAY(magnetometer)
QUMO_SAMPLE_ARRAY(orientation)

#define QUMO_TEXT_FIELD(R, F)                                                                       \
  QUMO_NATIVE(void, R##_1##F##_1set)(JNIEnv * env, jclass, jlong self, jobject, jstring value) {    \
    Guard<void>(env, [&] { SetText(env, self, Kind::R, &qumo::realtime::R::F, value); });           \
  }                                                                                                 \
  QUMO_NATIVE(jstring, R##_1##F##_1get)(JNIEnv * env, jclass, jlong self, jobject) {                \
    return Guard<jstring>(env, [&] { return GetText(env, self, Kind::R, &qumo::realtime::R::F); }); \
  }
QUMO_TEXT_FIELD(UserInfo, name)
QUMO_TEXT_FIELD(UserInfo, description)
QUMO_TEXT_FIELD(Metric, name)
QUMO_TEXT_FIELD(Metric, units)

QUMO_NATIVE(void, Metric_1id_1set)(JNIEnv* env, jclass, jlong self, jobject, jint value) {
  Guard<void>(env,
              [&] { StoreInField(self, Kind::Metric, &Metric::id, static_cast<qumo::realtime::rtMetricCode>(value)); });
}
QUMO_NATIVE(jint, Metric_1id_1get)(JNIEnv* env, jclass, jlong self, jobject) {
  return Guard<jint>(env, [&] { return static_cast<jint>(ValueOfField(self, Kind::Metric, &Metric::id)); });
}

// A list or record field with a holder after its handle (VH) or without (NH).
#define QUMO_COPY_FIELD_VH(R, F, VK)                                                                     \
  QUMO_NATIVE(void, R##_1##F##_1set)(JNIEnv * env, jclass, jlong self, jobject, jlong value, jobject) {  \
    Guard<void>(env, [&] { SetCopy(self, Kind::R, &qumo::realtime::R::F, value, Kind::VK); });           \
  }                                                                                                      \
  QUMO_NATIVE(jlong, R##_1##F##_1get)(JNIEnv * env, jclass, jlong self, jobject) {                       \
    return Guard<jlong>(env, [&] { return ViewField(self, Kind::R, &qumo::realtime::R::F, Kind::VK); }); \
  }
#define QUMO_COPY_FIELD_NH(R, F, VK)                                                                     \
  QUMO_NATIVE(void, R##_1##F##_1set)(JNIEnv * env, jclass, jlong self, jobject, jlong value) {           \
    Guard<void>(env, [&] { SetCopy(self, Kind::R, &qumo::realtime::R::F, value, Kind::VK); });           \
  }                                                                                                      \
  QUMO_NATIVE(jlong, R##_1##F##_1get)(JNIEnv * env, jclass, jlong self, jobject) {                       \
    return Guard<jlong>(env, [&] { return ViewField(self, Kind::R, &qumo::realtime::R::F, Kind::VK); }); \
  }
QUMO_COPY_FIELD_VH(Metric, times, DoubleVector)
QUMO_COPY_FIELD_VH(Metric, values, DoubleVector)
QUMO_COPY_FIELD_VH(Metric, validityFlag, IntVector)
QUMO_COPY_FIELD_VH(Feedback, Metrics, MetricVector)
QUMO_COPY_FIELD_NH(Feedback, Warnings, UserInfoVector)
QUMO_COPY_FIELD_NH(Feedback, Errors, UserInfoVector)
QUMO_COPY_FIELD_VH(Feedback, Status, UserInfo)

// ---- The analysers ----

QUMO_NATIVE(jlong, new_1MTBI)(JNIEnv* env, jclass) {
  return Guard<jlong>(env, [&] { return Handles().Own(Kind::MTBI, std::make_shared<MTBI>()); });
}
QUMO_NATIVE(void, delete_1MTBI)(JNIEnv* env, jclass, jlong self) {
  Guard<void>(env, [&] { Handles().Release(self, Kind::MTBI); });
}
QUMO_NATIVE(void, MTBI_1InitializeState)
(JNIEnv* env, jclass, jlong self, jobject, jdouble sampleRate, jint foreheadId, jint sternumId, jint lumbarId,
 jboolean isHorizontalMovement, jboolean doTurnDetection, jdouble swayWindowDuration) {
  Guard<void>(env, [&] {
    const auto engine = Get<MTBI>(self, Kind::MTBI);
    CheckBufferSizes(sampleRate, swayWindowDuration);
    engine->InitializeState(sampleRate, foreheadId, sternumId, lumbarId, isHorizontalMovement != 0,
                            doTurnDetection != 0, swayWindowDuration);
  });
}
QUMO_NATIVE(void, MTBI_1ProcessSample)(JNIEnv* env, jclass, jlong self, jobject, jlong samples, jobject) {
  Guard<void>(env, [&] {
    const auto list = Get<std::vector<Sample>>(samples, Kind::SampleVector, kNullSamples);
    const auto engine = Get<MTBI>(self, Kind::MTBI);
    // The list, not the engine: the engine locks itself, and polling must
    // not wait for a sample being analysed.
    const ExclusiveUse use = Exclusive(list);
    engine->ProcessSample(*list);
  });
}
QUMO_NATIVE(void, MTBI_1SetDetailsFile)(JNIEnv* env, jclass, jlong self, jobject, jstring path) {
  Guard<void>(env, [&] {
    std::string file = FromJava(env, path);
    Get<MTBI>(self, Kind::MTBI)->SetDetailsFile(std::move(file));
  });
}
// The copy made after GetFeedback returned, outside the analyser's lock.
QUMO_NATIVE(jlong, MTBI_1GetFeedback)(JNIEnv* env, jclass, jlong self, jobject) {
  return Guard<jlong>(env, [&] { return Own(Kind::Feedback, Get<MTBI>(self, Kind::MTBI)->GetFeedback()); });
}

QUMO_NATIVE(jlong, new_1GaitTrack)(JNIEnv* env, jclass) {
  return Guard<jlong>(env, [&] { return Handles().Own(Kind::GaitTrack, std::make_shared<GaitTrack>()); });
}
QUMO_NATIVE(void, delete_1GaitTrack)(JNIEnv* env, jclass, jlong self) {
  Guard<void>(env, [&] { Handles().Release(self, Kind::GaitTrack); });
}
QUMO_NATIVE(jint, GaitTrack_1InitializeState)
(JNIEnv* env, jclass, jlong self, jobject, jdouble sampleRate, jint leftFootId, jint rightFootId, jint leftArmId,
 jint rightArmId, jint sternumId) {
  return Guard<jint>(env, [&] {
    return Get<GaitTrack>(self, Kind::GaitTrack)
        ->InitializeState(sampleRate, leftFootId, rightFootId, leftArmId, rightArmId, sternumId);
  });
}
QUMO_NATIVE(jint, GaitTrack_1SaveStepTemplate_1_1SWIG_10)
(JNIEnv* env, jclass, jlong self, jobject, jstring fileName, jstring group) {
  return Guard<jint>(env, [&] {
    std::string file = FromJava(env, fileName);
    std::string path = FromJava(env, group);
    return Get<GaitTrack>(self, Kind::GaitTrack)->SaveStepTemplate(std::move(file), std::move(path));
  });
}
QUMO_NATIVE(jint, GaitTrack_1SaveStepTemplate_1_1SWIG_11)(JNIEnv* env, jclass, jlong self, jobject, jstring fileName) {
  return Guard<jint>(env, [&] {
    std::string file = FromJava(env, fileName);
    return Get<GaitTrack>(self, Kind::GaitTrack)->SaveStepTemplate(std::move(file), "/TemplateInfo");
  });
}
QUMO_NATIVE(jint, GaitTrack_1LoadStepTemplate)(JNIEnv* env, jclass, jlong self, jobject, jstring fileName) {
  return Guard<jint>(env, [&] {
    std::string file = FromJava(env, fileName);
    return Get<GaitTrack>(self, Kind::GaitTrack)->LoadStepTemplate(std::move(file));
  });
}
QUMO_NATIVE(jint, GaitTrack_1ProcessSample)(JNIEnv* env, jclass, jlong self, jobject, jlong samples, jobject) {
  return Guard<jint>(env, [&] {
    const auto list = Get<std::vector<Sample>>(samples, Kind::SampleVector, kNullSamples);
    const auto engine = Get<GaitTrack>(self, Kind::GaitTrack);
    const ExclusiveUse use = Exclusive(list);
    return engine->ProcessSample(*list);
  });
}
QUMO_NATIVE(jint, GaitTrack_1SetDetailsFile)(JNIEnv* env, jclass, jlong self, jobject, jstring path) {
  return Guard<jint>(env, [&] {
    std::string file = FromJava(env, path);
    return Get<GaitTrack>(self, Kind::GaitTrack)->SetDetailsFile(std::move(file));
  });
}
QUMO_NATIVE(jlong, GaitTrack_1GetFeedback)(JNIEnv* env, jclass, jlong self, jobject) {
  return Guard<jlong>(env, [&] { return Own(Kind::Feedback, Get<GaitTrack>(self, Kind::GaitTrack)->GetFeedback()); });
}

// ---- Free functions ----

QUMO_NATIVE(jstring, RTMetricCodeToStr)(JNIEnv* env, jclass, jint code) {
  return Guard<jstring>(env, [&] {
    return ToJava(env, qumo::realtime::RTMetricCodeToStr(static_cast<qumo::realtime::rtMetricCode>(code)));
  });
}
QUMO_NATIVE(jint, InitializeLogging)(JNIEnv* env, jclass, jstring logFilePath, jstring logLevel) {
  return Guard<jint>(env, [&] {
    const std::string path = FromJava(env, logFilePath);
    const std::string level = FromJava(env, logLevel);
    return qumo::InitializeLogging(path, level);
  });
}
