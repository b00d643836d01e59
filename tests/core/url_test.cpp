#include "core/url.h"

#include <gtest/gtest.h>

namespace tevra {
namespace {

TEST(Url, FormEncodingAndJoining) {
  EXPECT_EQ(form_encode({{"grant_type", "client_credentials"},
                         {"appkey", "a b+c/=&"},
                         {"appsecretkey", "키*-._~"},
                         {"scope", "oob"}}),
            "grant_type=client_credentials&appkey=a+b%2Bc%2F%3D%26&appsecretkey=%ED%82%A4*-._%7E&"
            "scope=oob");
  EXPECT_EQ(join_url("https://h:8443///", "/oauth2/token"), "https://h:8443/oauth2/token");
  EXPECT_EQ(join_url("https://h:8443", "/oauth2/token"), "https://h:8443/oauth2/token");
}

}  // namespace
}  // namespace tevra
