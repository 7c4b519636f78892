#pragma once

// Clang's thread-safety attributes: with them the compiler checks that a member marked
// GUARDED_BY a Mutex is touched only while that mutex is held, and that a function marked
// REQUIRES one is called only with it held. Other compilers see nothing; the clang tree builds
// with -Wthread-safety, so that the claims are checked there.
#if defined(__clang__)
#define VONARI_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VONARI_THREAD_ANNOTATION(x)
#endif

// On a class: its objects are locks.
#define CAPABILITY(name) VONARI_THREAD_ANNOTATION(capability(name))
// On a class: an object of it holds a lock for its lifetime.
#define SCOPED_CAPABILITY VONARI_THREAD_ANNOTATION(scoped_lockable)

// On a member: read and written only with the lock held.
#define GUARDED_BY(lock) VONARI_THREAD_ANNOTATION(guarded_by(lock))
// On a pointer member: what it points to is touched only with the lock held.
#define PT_GUARDED_BY(lock) VONARI_THREAD_ANNOTATION(pt_guarded_by(lock))

// On a function: the caller holds the locks, or must not hold them.
#define REQUIRES(...) VONARI_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) VONARI_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// On a function: it takes the locks (this object's without arguments), lets them go, or takes
// them when it returns the given value.
#define ACQUIRE(...) VONARI_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) VONARI_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) VONARI_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// On a function: from its call on, the analysis takes the lock as held.
#define ASSERT_CAPABILITY(lock) VONARI_THREAD_ANNOTATION(assert_capability(lock))
