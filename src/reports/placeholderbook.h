#pragma once

class QWidget;

namespace koral {

class BookRun;

// Until the book has its layout, a run ends by telling what it would print: the documents and
// tax lines it read, or that the period had no movement.
void installPlaceholderBook(BookRun &run, QWidget *parent);

} // namespace koral
