#pragma once

#include <QStringList>
#include <QTextStream>

// livro-entradas assinar --db ADDRESS --empresa CODE --certificado FILE.p12 FILE.pdf: adds the
// signature of the certificate's holder to a PDF the tool wrote, signed or not before. Answers the
// exit status: 0 signed, 2 refused (the holder is not the company's, nor its responsible
// person's or accountant's; the certificate expired); throws koral::Error for a usage error or a
// file it cannot read.
int signCommand(const QStringList &words, QTextStream &out, QTextStream &err);
