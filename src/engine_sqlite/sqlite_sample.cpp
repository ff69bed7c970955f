/*
 * Fills a connection with the built-in sample data by running two SQL scripts, each through one
 * sqlite3_exec call. The rows script inserts into tables the schema script creates, so the order
 * is fixed. The CREATE statements carry no IF NOT EXISTS, so the target must not hold these names
 * yet, and a second load into the same database fails at the first table. Neither script opens a
 * transaction, so statements that finished before a failure stay in effect.
 */
#include "engine_sqlite/sqlite_sample.hpp"

#include <sqlite3.h>

#include "engine_sqlite/sqlite_connection.hpp"
#include "engine_sqlite/sqlite_error.hpp"

namespace cobble {

// The ids in the rows script must match the references declared here, and its inserts put parents
// before children: genres and artists, then albums, then tracks. SQLite keeps the declared types
// as text and stores by affinity, so DATE and DATETIME values stay strings such as '2014-05-02',
// and BOOLEAN holds 0 or 1. The UNIQUE columns get automatic indexes, which the catalog leaves
// out, so it shows just the five named ones. The view uses LEFT JOIN so that a track without an
// album or genre, which the schema allows, would still appear, with NULL in those columns.
const std::string_view kSampleSchemaSql = R"sql(CREATE TABLE artists (
  artist_id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  country TEXT,
  founded INTEGER
);
CREATE TABLE albums (
  album_id INTEGER PRIMARY KEY,
  title TEXT NOT NULL,
  artist_id INTEGER NOT NULL REFERENCES artists(artist_id),
  release_date DATE,
  rating REAL
);
CREATE TABLE genres (
  genre_id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE
);
CREATE TABLE tracks (
  track_id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  album_id INTEGER REFERENCES albums(album_id),
  genre_id INTEGER REFERENCES genres(genre_id),
  duration_ms INTEGER NOT NULL,
  unit_price NUMERIC(10,2) NOT NULL DEFAULT 0.99,
  explicit BOOLEAN NOT NULL DEFAULT 0,
  composer TEXT
);
CREATE TABLE customers (
  customer_id INTEGER PRIMARY KEY,
  first_name TEXT NOT NULL,
  last_name TEXT NOT NULL,
  email TEXT NOT NULL UNIQUE,
  city TEXT,
  country TEXT,
  signup_at DATETIME
);
CREATE TABLE invoices (
  invoice_id INTEGER PRIMARY KEY,
  customer_id INTEGER NOT NULL REFERENCES customers(customer_id),
  invoice_date DATETIME NOT NULL,
  total NUMERIC(10,2) NOT NULL
);
CREATE INDEX idx_albums_artist ON albums(artist_id);
CREATE INDEX idx_tracks_album ON tracks(album_id);
CREATE INDEX idx_tracks_genre ON tracks(genre_id);
CREATE INDEX idx_invoices_customer ON invoices(customer_id);
CREATE INDEX idx_customers_country ON customers(country);
CREATE VIEW track_catalog AS
SELECT t.track_id, t.name AS track, ar.name AS artist, al.title AS album,
       g.name AS genre, t.unit_price
FROM tracks t
LEFT JOIN albums al ON al.album_id = t.album_id
LEFT JOIN artists ar ON ar.artist_id = al.artist_id
LEFT JOIN genres g ON g.genre_id = t.genre_id;
)sql";

// Every name, title and address below is made up.
const std::string_view kSampleRowsSql = R"sql(INSERT INTO genres (genre_id, name) VALUES
  (1, 'Rock'), (2, 'Jazz'), (3, 'Electronic'), (4, 'Classical'), (5, 'Hip-Hop'), (6, 'Ambient');
INSERT INTO artists (artist_id, name, country, founded) VALUES
  (1, 'Fjordlight', 'SE', 2011),
  (2, 'The Velvet Pylons', 'GB', 1998),
  (3, 'Kwame Asante Collective', 'GH', 2015),
  (4, 'Ensemble Donaubogen', 'AT', 1987),
  (5, 'Quiet Static', NULL, 2019),
  (6, 'Taiga Signal', 'RU', 2008),
  (7, 'Mesa Blue Quartet', 'US', 1976);
INSERT INTO albums (album_id, title, artist_id, release_date, rating) VALUES
  (1, 'Northern Drift', 1, '2014-05-02', 4.6),
  (2, 'Brick and Neon', 2, '2001-11-20', 4.1),
  (3, 'Harmattan Lines', 3, '2017-03-10', 4.8),
  (4, 'Winter Sonatas', 4, '1995-09-01', 4.9),
  (5, 'Low Battery', 5, '2020-07-15', 3.9),
  (6, 'Airplane Mode', 5, '2022-02-28', NULL),
  (7, 'Permafrost Radio', 6, '2010-12-05', 4.3),
  (8, 'Desert Standards', 7, '1981-06-14', 4.0);
INSERT INTO tracks (track_id, name, album_id, genre_id, duration_ms, unit_price, explicit, composer) VALUES
  (1, 'Glacier Hum', 1, 6, 254000, 0.99, 0, 'L. Sandvik'),
  (2, 'Tideline', 1, 3, 301500, 0.99, 0, 'L. Sandvik'),
  (3, 'Aurora Loop', 1, 6, 420000, 1.29, 0, NULL),
  (4, 'Streetlamp Fever', 2, 1, 198000, 0.99, 0, 'R. Ashworth'),
  (5, 'Last Bus Home', 2, 1, 233000, 0.99, 1, 'R. Ashworth'),
  (6, 'Dust Season', 3, 5, 210000, 0.99, 0, 'K. Boateng'),
  (7, 'Market Day', 3, 5, 265000, 1.29, 0, 'K. Boateng'),
  (8, 'Sonata in Frost', 4, 4, 512000, 1.49, 0, 'E. Hollweger'),
  (9, 'Sleigh Variations', 4, 4, 388000, 1.49, 0, 'E. Hollweger'),
  (10, 'Charging', 5, 3, 276000, 0.99, 0, NULL),
  (11, 'No Signal', 6, 3, 244000, 0.99, 1, NULL),
  (12, 'Offline Forever', 6, 6, 600000, 0.79, 0, NULL),
  (13, 'Tundra Swing', 7, 2, 329000, 1.29, 0, 'M. Orlov'),
  (14, 'Shortwave Blues', 7, 2, 287000, 1.29, 0, 'M. Orlov'),
  (15, 'Cactus Waltz', 8, 2, 201000, 0.99, 0, 'D. Whitfield');
INSERT INTO customers (customer_id, first_name, last_name, email, city, country, signup_at) VALUES
  (1, 'Marta', 'Zielinska', 'marta.zielinska@example.com', 'Gdansk', 'PL', '2023-01-12 09:30:00'),
  (2, 'Tiago', 'Fontes', 'tiago.fontes@example.com', 'Porto', 'PT', '2023-02-03 14:05:00'),
  (3, 'Yuki', 'Harada', 'yuki.harada@example.com', 'Sapporo', 'JP', '2023-02-19 22:11:00'),
  (4, 'Elin', 'Berglund', 'elin.berglund@example.com', NULL, 'SE', '2023-03-30 08:45:00'),
  (5, 'Ravi', 'Menon', 'ravi.menon@example.com', 'Kochi', 'IN', '2023-04-22 17:20:00'),
  (6, 'Jonas', 'Kellner', 'jonas.kellner@example.com', 'Leipzig', 'DE', NULL);
INSERT INTO invoices (invoice_id, customer_id, invoice_date, total) VALUES
  (1, 1, '2023-05-01 10:00:00', 3.96),
  (2, 1, '2023-06-14 11:30:00', 1.29),
  (3, 2, '2023-05-21 09:15:00', 2.58),
  (4, 3, '2023-07-02 20:00:00', 4.47),
  (5, 4, '2023-07-19 12:40:00', 0.79),
  (6, 5, '2023-08-05 16:05:00', 2.28),
  (7, 2, '2023-08-30 13:00:00', 1.49);
)sql";

namespace {

// Runs the statements of `script` in turn and stops at the first that fails. The length of the
// view is not passed on: sqlite3_exec reads up to the NUL, so a view cut from a longer text would
// run past its end. With no callback, result rows would be dropped.
brem::Expected<void, std::string> run_batch(sqlite3* db, std::string_view script) {
  // Both scripts are string literals, so they end with the NUL sqlite3_exec needs.
  int rc = sqlite3_exec(db, script.data(), nullptr, nullptr, nullptr);
  // No error string was requested from sqlite3_exec, so the message is taken from the connection,
  // before another call can replace it.
  if (rc != SQLITE_OK) return brem::unexpected(sqlite_error_text(db, rc));
  return {};
}

}  // namespace

// A failure can leave the tables without some or all of their rows. open_sample_sqlite answers it
// by dropping the connection, and the in-memory database goes with it.
brem::Expected<void, std::string> load_sample_data(SqliteConnection& conn) {
  // Returning here keeps the rows script from running against missing tables, which would replace
  // the first error with a less useful one.
  if (auto r = run_batch(conn.handle(), kSampleSchemaSql); !r) return r;
  return run_batch(conn.handle(), kSampleRowsSql);
}

}  // namespace cobble
