// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <cstddef>
#include <string>

struct evp_md_ctx_st;

// An MD5 digest fed piece by piece (OpenSSL EVP).
class CMd5Digest
{
public:
    CMd5Digest();
    ~CMd5Digest();
    CMd5Digest(const CMd5Digest&) = delete;
    CMd5Digest& operator=(const CMd5Digest&) = delete;

    void Update(const void* data, size_t size);
    // 32 lower-case hex digits of everything fed so far; ends the digest.
    std::string Finish();

private:
    evp_md_ctx_st* m_context;
};
