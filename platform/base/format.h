#pragma once
// base::format: printf-style formatting with the platform's "%@".
//
//   base::format("%@?name=%@ (%d)", url, name, count)
//
// Conversions: d i u x X o c C s @ p f F e E g G %, flags "-+ #0", width and precision (also "*"),
// length modifiers hh h l ll q z t j L. "%@" prints any argument's description: a base::Value
// (description()), text (std::string, std::string_view, const char*), an object with a
// description() member, held directly, by pointer or by shared_ptr; nil and null pointers print
// "(null)". "%s" of a null pointer prints "(null)" too.
//
// Integers keep C's sizes on the phone: "%d", "%u", "%x" take 32 bits (a 64-bit argument is
// truncated as C would), "%hi" 16, "%hhd" 8, "%ld"/"%lld"/"%qd"/"%zu" 64. An argument of the wrong
// kind is converted, never undefined: an integer given to "%f" prints as a double, a double given
// to "%d" truncates (saturating), text given to "%d" prints 0, a missing argument reads as nil/0.
// Doubles print as in the C locale whatever the process locale. Width and precision of "%@"/"%s"
// count UTF-16 units and never cut a character. Widths and precisions above 100000 are clamped.
//
// The template part only packs the arguments into an array of FormatArg; the work is in vformat.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace base {

class Value;

// One type-erased argument. It refers to the caller's objects, so it lives only for the call.
class FormatArg {
 public:
  enum class Kind : uint8_t { Missing, Null, Int, UInt, Double, Text, Pointer, Value, Object };

  FormatArg() noexcept : kind_(Kind::Missing) { u_.i = 0; }

  template <class T>
  FormatArg(const T& v) noexcept {  // NOLINT: implicit on purpose
    using D = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<D, bool>) {
      set(Kind::Int), u_.i = v ? 1 : 0;
    } else if constexpr (std::is_enum_v<D>) {
      *this = FormatArg(static_cast<std::underlying_type_t<D>>(v));
    } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
      set(Kind::Int), u_.i = static_cast<int64_t>(v);
    } else if constexpr (std::is_integral_v<D>) {
      set(Kind::UInt), u_.u = static_cast<uint64_t>(v);
    } else if constexpr (std::is_floating_point_v<D>) {
      set(Kind::Double), u_.d = static_cast<double>(v);
    } else if constexpr (std::is_same_v<D, std::nullptr_t>) {
      set(Kind::Null), u_.i = 0;
    } else if constexpr (std::is_same_v<std::decay_t<D>, const char*> ||
                         std::is_same_v<std::decay_t<D>, char*>) {
      const char* s = v;
      if (s)
        setText(std::string_view(s));
      else
        set(Kind::Null), u_.i = 0;
    } else if constexpr (std::is_convertible_v<const D&, std::string_view>) {
      setText(std::string_view(v));
    } else if constexpr (std::is_same_v<D, base::Value>) {
      set(Kind::Value), u_.p = &v;
    } else if constexpr (requires {
                           v.get();
                           *v;
                         }) {  // shared_ptr, unique_ptr
      if (v)
        *this = FormatArg(*v);
      else
        set(Kind::Null), u_.i = 0;
    } else if constexpr (std::is_pointer_v<D>) {
      if constexpr (requires { v->description(); }) {
        if (v)
          *this = FormatArg(*v);
        else
          set(Kind::Null), u_.i = 0;
      } else {
        set(Kind::Pointer), u_.p = static_cast<const void*>(v);
      }
    } else if constexpr (requires { v.description(); }) {
      set(Kind::Object), u_.obj.p = &v;
      u_.obj.describe = [](const void* p) -> std::string { return static_cast<const D*>(p)->description(); };
    } else {
      static_assert(sizeof(D) == 0, "base::format: this argument has no text form");
    }
  }

  Kind kind() const { return kind_; }

 private:
  friend struct FormatArgAccess;
  void set(Kind k) { kind_ = k; }
  void setText(std::string_view s) {
    kind_ = Kind::Text;
    u_.text.p = s.data();
    u_.text.n = s.size();
  }

  union {
    int64_t i;
    uint64_t u;
    double d;
    const void* p;
    struct {
      const char* p;
      size_t n;
    } text;
    struct {
      const void* p;
      std::string (*describe)(const void*);
    } obj;
  } u_;
  Kind kind_;
};

// Appends the formatted text to `out`. The format and the arguments may be text of `out` itself.
void vformat(std::string& out, const char* fmt, const FormatArg* args, size_t count);

template <class... Args>
std::string format(const char* fmt, const Args&... args) {
  std::string out;
  const FormatArg packed[] = {FormatArg(args)..., FormatArg()};
  vformat(out, fmt, packed, sizeof...(Args));
  return out;
}

template <class... Args>
void appendFormat(std::string& out, const char* fmt, const Args&... args) {
  const FormatArg packed[] = {FormatArg(args)..., FormatArg()};
  vformat(out, fmt, packed, sizeof...(Args));
}

}  // namespace base
