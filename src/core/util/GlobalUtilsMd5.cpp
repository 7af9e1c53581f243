#include "core/util/GlobalUtils.h"

#include <array>
#include <cstdio>
#include <memory>
#include <openssl/evp.h>
#include <vector>

namespace {

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

DigestContext NewMd5()
{
    DigestContext ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (ctx) {
        EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr);
    }
    return ctx;
}

std::string FinishHex(EVP_MD_CTX* ctx)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, digest, &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0x0F];
    }
    return out;
}

} // namespace

std::string CGlobalUtils::Md5OfFile(const std::string& path)
{
    DigestContext ctx = NewMd5();
    if (std::FILE* file = std::fopen(path.c_str(), "rb"); file != nullptr) {
        // The digest is fed 4096 bytes at a time; the stream reads the disk
        // 64 KiB at a time, so there are few enough reads to keep pace with
        // md5sum. Memory stays flat for any size of file.
        std::vector<char> streamBuffer(size_t{64} << 10);
        std::setvbuf(file, streamBuffer.data(), _IOFBF, streamBuffer.size());
        std::array<unsigned char, 4096> chunk;
        size_t count;
        while ((count = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) {
            EVP_DigestUpdate(ctx.get(), chunk.data(), count);
        }
        std::fclose(file);
    }
    return FinishHex(ctx.get());
}

std::string CGlobalUtils::Md5OfBytes(const void* data, int32_t length)
{
    DigestContext ctx = NewMd5();
    if (length > 0) {
        EVP_DigestUpdate(ctx.get(), data, static_cast<size_t>(length));
    }
    return FinishHex(ctx.get());
}
