// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/util/Md5Digest.h"

#include <openssl/evp.h>

// The context is set to MD5 once, here. Update then feeds it and Finish closes it, so one object
// yields one digest.
CMd5Digest::CMd5Digest() : m_context(EVP_MD_CTX_new())
{
    if (m_context != nullptr) {
        EVP_DigestInit_ex(m_context, EVP_md5(), nullptr);
    }
}

CMd5Digest::~CMd5Digest()
{
    EVP_MD_CTX_free(m_context);
}

void CMd5Digest::Update(const void* data, size_t size)
{
    // A zero-size piece makes no call at all, so its pointer is never handed to OpenSSL.
    if (size > 0) {
        EVP_DigestUpdate(m_context, data, size);
    }
}

std::string CMd5Digest::Finish()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_context, digest, &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    // Each byte becomes two digits, high nibble first: 0x3F gives "3f". MD5's 16 bytes give 32
    // digits.
    for (unsigned int i = 0; i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0x0F];
    }
    return out;
}
