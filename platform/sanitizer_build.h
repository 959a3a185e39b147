// Whether this build runs under AddressSanitizer or ThreadSanitizer (the sanitizer builds take
// UndefinedBehaviorSanitizer with the first), whose runtimes need some room in the sandbox.
#ifndef TRELVO_PLATFORM_SANITIZER_BUILD_H_
#define TRELVO_PLATFORM_SANITIZER_BUILD_H_

namespace trelvo {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool SANITIZER_BUILD = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool SANITIZER_BUILD = true;
#else
inline constexpr bool SANITIZER_BUILD = false;
#endif
#else
inline constexpr bool SANITIZER_BUILD = false;
#endif

}  // namespace trelvo

#endif  // TRELVO_PLATFORM_SANITIZER_BUILD_H_
