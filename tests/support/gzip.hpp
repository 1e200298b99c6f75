#pragma once
// Compressed bodies made at test time.

#include <cstddef>
#include <string>

namespace test_support {

/// A gzip stream that decodes to `size` zero bytes: a compression bomb of any size in
/// a few hundred kilobytes.
std::string gzip_of_zeros(std::size_t size);

}  // namespace test_support
