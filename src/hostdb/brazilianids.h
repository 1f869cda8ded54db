#pragma once

#include <QString>

namespace koral {

// Check digits of Brazilian identifiers, for the demo data and for checking it.

// The two check digits of a CNPJ whose first 12 digits are given.
QString cnpjCheckDigits(const QString &twelveDigits);
// The two check digits of a CPF whose first 9 digits are given.
QString cpfCheckDigits(const QString &nineDigits);
// The check digit of an NF-e / CT-e access key whose first 43 digits are given (modulus 11).
QChar accessKeyCheckDigit(const QString &fortyThreeDigits);

bool isValidCnpj(const QString &digits);
bool isValidCpf(const QString &digits);
bool isValidAccessKey(const QString &digits);

// The IBGE code of a state, as access keys carry it ("35" for SP); empty when unknown.
QString ibgeStateCode(const QString &uf);

} // namespace koral
