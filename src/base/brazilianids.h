#pragma once

#include <QString>

namespace koral {

// Check digits of Brazilian identifiers: the demo data is made with them, and the data a user
// keeps (the CPF the book's terms state) is checked with them.

// The two check digits of a CNPJ whose first 12 digits are given.
QString cnpjCheckDigits(const QString &twelveDigits);
// The two check digits of a CPF whose first 9 digits are given.
QString cpfCheckDigits(const QString &nineDigits);
// The check digit of an NF-e / CT-e access key whose first 43 digits are given (modulus 11).
QChar accessKeyCheckDigit(const QString &fortyThreeDigits);

// The digits of a CNPJ, CPF or other number written with its punctuation, in order.
QString digitsOf(const QString &text);

bool isValidCnpj(const QString &digits);
bool isValidCpf(const QString &digits);
bool isValidAccessKey(const QString &digits);

// State registrations (inscrição estadual), by the check-digit rules each state publishes for
// its registrations. A registration is read as its digits: ".", "-", "/" and spaces are left
// aside.

// How many digits a state's registration has, as makeStateRegistration makes it (the current
// layout where the state has had more than one); 0 for an unknown state.
int stateRegistrationLength(const QString &uf);

// A valid registration of the state made from the given digits, as many as
// stateRegistrationLength, of any value: the digits the state's layout fixes (its leading
// code, the kind of registration) replace the first ones and the check digits take their places.
// Empty for an unknown state or another number of digits.
QString makeStateRegistration(const QString &uf, const QString &digits);

// Whether text is a registration of the state in one of the state's layouts, fixed digits and
// check digits right; SP's rural producer form ("P-01100424.3/002") too. "ISENTO" is none.
bool isValidStateRegistration(const QString &uf, const QString &text);

// The IBGE code of a state, as access keys carry it ("35" for SP); empty when unknown.
QString ibgeStateCode(const QString &uf);

// Whether uf is the code of one of the 27 states, the Federal District's included, in capitals.
bool isStateCode(const QString &uf);

} // namespace koral
