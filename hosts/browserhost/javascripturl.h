// The page's reading of the "javascript:" URLs the plugin asks the browser
// to open.
#ifndef HOSTS_BROWSERHOST_JAVASCRIPTURL_H_
#define HOSTS_BROWSERHOST_JAVASCRIPTURL_H_

#include <string>

namespace platform {

// The page's side of a "javascript:NAME('TEXT');" URL: percent-decodes it as
// the browser does, then reads one global function name and one
// single-quoted string argument with the script language's escapes
// (\\ \' \" \n \r \t \b \f \v \0 \xHH \uHHHH). A raw line terminator
// (line feed, carriage return, U+2028, U+2029) inside the string is a syntax
// error, as it is for the page's script engine. False on any error.
bool ParseJavascriptCall(const std::string& url, std::string* function,
                         std::string* argument);

// Percent-decodes |text| as a browser does before it runs a "javascript:"
// URL: every "%" followed by two hexadecimal digits becomes that byte; any
// other "%" stays.
std::string PercentDecode(const std::string& text);

}  // namespace platform

#endif  // HOSTS_BROWSERHOST_JAVASCRIPTURL_H_
