/*
 * Multiplies and divides a decimal string the way it is done on paper, one digit at a time, so the
 * length of the number never matters.
 */
#include "DecimalText.h"

#include <vector>

namespace DecimalText {

std::optional<QString> scaled(const QString& digits, std::uint64_t numerator, std::uint64_t denominator)
{
    if (digits.isEmpty() || denominator == 0)
        return std::nullopt;
    // Most significant digit first.
    std::vector<unsigned> number;
    // The product can grow by up to 20 digits, the length of the largest 64-bit numerator.
    number.reserve(std::size_t(digits.size()) + 20);
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        number.push_back(unsigned(c.unicode() - '0'));
    }

    // number × numerator, from the least significant digit up.
    unsigned __int128 carry = 0;
    for (auto it = number.rbegin(); it != number.rend(); ++it) {
        const unsigned __int128 product = (unsigned __int128)(*it) * numerator + carry;
        *it = unsigned(product % 10);
        carry = product / 10;
    }
    // The carry left over holds the leading digits, collected lowest first and so inserted
    // reversed. For "25" × 4 the loop leaves 0, 0 and carry 1, which makes 100.
    std::vector<unsigned> head;
    while (carry > 0) {
        head.push_back(unsigned(carry % 10));
        carry /= 10;
    }
    number.insert(number.begin(), head.rbegin(), head.rend());

    // ÷ denominator, from the most significant digit down; the remainder stays below it.
    QString quotient;
    quotient.reserve(qsizetype(number.size()));
    unsigned __int128 remainder = 0;
    for (const unsigned digit : number) {
        remainder = remainder * 10 + digit;
        // The remainder was below the denominator, so q is at most 9. 100 ÷ 8 gives 0, 1, 2 with
        // remainder 4; the leading 0 is skipped, giving "12".
        const unsigned q = unsigned(remainder / denominator);
        remainder %= denominator;
        if (q != 0 || !quotient.isEmpty())
            quotient.append(QChar(u'0' + q));
    }
    return quotient.isEmpty() ? QStringLiteral("0") : quotient;
}

} // namespace DecimalText
