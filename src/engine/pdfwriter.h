#pragma once

#include "page.h"

#include <QString>

#include <memory>

class QIODevice;

namespace koral {

// Writes pages straight into a PDF file as they come: each page's drawing commands become a
// compressed content stream that goes to the output at once, so memory does not grow with the
// book; only the glyphs used of each font and the objects' offsets are kept to the end. Text is
// drawn with the fonts and placement the painter uses (deviceFont(), placeText()); fonts are
// embedded as TrueType subsets named with a subset tag, with a ToUnicode map so that the text
// can be extracted and searched. The title goes into the document information; the pages'
// outline and section entries make the document outline, which a viewer opens with it.
class PdfWriter
{
public:
    PdfWriter(QIODevice &output, const QString &title, const QString &creator);
    ~PdfWriter();

    PdfWriter(const PdfWriter &) = delete;
    PdfWriter &operator=(const PdfWriter &) = delete;

    // What a program reads to tell the document (the Info dictionary's /Keywords and the XMP's
    // pdf:Keywords); none by default.
    void setKeywords(const QString &keywords);

    void addPage(const Page &page);
    // Writes the fonts, the page tree, the outline and the cross-reference table. Throws
    // koral::Error when a font cannot be embedded.
    void finish();

    int pageCount() const;

private:
    class Private;
    std::unique_ptr<Private> d;
};

} // namespace koral
