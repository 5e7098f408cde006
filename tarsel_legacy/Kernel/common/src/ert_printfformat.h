// ERT_PRINTF_FORMAT(format, first): has the compiler check the arguments of
// a printf-style function, whose format is parameter |format| (counting from
// 1, the object of a member function first) and whose arguments start at
// |first|. A header of its own, so that what only formats needs no error
// type.
#ifndef TARSEL_COMMON_ERT_PRINTFFORMAT_H_
#define TARSEL_COMMON_ERT_PRINTFFORMAT_H_

#define ERT_PRINTF_FORMAT(formatIndexA, firstArgA) \
  __attribute__((format(printf, formatIndexA, firstArgA)))

#endif  // TARSEL_COMMON_ERT_PRINTFFORMAT_H_
