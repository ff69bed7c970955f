// The Query toolbar's snippet list: five fixed queries over the built-in
// sample database. Painting lists their titles and input writes the chosen
// one's SQL into the editor text, so both read this one table. Against
// another database they run as ordinary SQL.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "brem_ui/render/geometry.hpp"

namespace cobble {

struct Snippet {
  std::string_view title;
  std::string_view sql;  // lines joined by a line feed, none at the end
};

inline constexpr std::array<Snippet, 5> kSnippets{{
    {"Top tracks by price",
     "SELECT name, unit_price, duration_ms\n"
     "FROM tracks\n"
     "ORDER BY unit_price DESC, name\n"
     "LIMIT 20;"},
    {"Albums with artist",
     "SELECT al.title AS album, ar.name AS artist, al.rating\n"
     "FROM albums al\n"
     "JOIN artists ar ON ar.artist_id = al.artist_id\n"
     "ORDER BY al.rating DESC;"},
    {"Revenue by customer",
     "SELECT c.first_name || ' ' || c.last_name AS customer,\n"
     "       COUNT(i.invoice_id) AS invoices,\n"
     "       ROUND(SUM(i.total), 2) AS spent\n"
     "FROM customers c\n"
     "LEFT JOIN invoices i ON i.customer_id = c.customer_id\n"
     "GROUP BY c.customer_id\n"
     "ORDER BY spent DESC;"},
    {"Catalog view",
     "SELECT track, artist, album, genre, unit_price\n"
     "FROM track_catalog\n"
     "ORDER BY artist, album\n"
     "LIMIT 50;"},
    {"Tracks per genre",
     "SELECT g.name AS genre, COUNT(*) AS tracks\n"
     "FROM tracks t\n"
     "JOIN genres g ON g.genre_id = t.genre_id\n"
     "GROUP BY g.genre_id\n"
     "ORDER BY tracks DESC;"},
}};

// The list hangs below the Snippets button, from its left edge.
inline constexpr double kSnippetListWidth = 240;
inline constexpr double kSnippetRowHeight = 28;
inline constexpr double kSnippetListGap = 2;  // between the button and the list

// The open list for the Snippets button's rect, and its row `i`.
inline brem_ui::Rect snippet_list_rect(const brem_ui::Rect& button) {
  const double top = button.y1 + kSnippetListGap;
  return {button.x0, top, button.x0 + kSnippetListWidth,
          top + kSnippetRowHeight * static_cast<double>(kSnippets.size())};
}
inline brem_ui::Rect snippet_row_rect(const brem_ui::Rect& button, size_t i) {
  const brem_ui::Rect list = snippet_list_rect(button);
  const double top = list.y0 + kSnippetRowHeight * static_cast<double>(i);
  return {list.x0, top, list.x1, top + kSnippetRowHeight};
}

}  // namespace cobble
