#pragma once

#include <string>
#include <string_view>

#include "core/json.h"
#include "project/model/project.h"

namespace orvelle {

// Reading a project document of many megabytes. Most of a long-edited project's file is its
// saved edit history, some thirty or more whole timelines that repeat one another but for the
// clips each edit changed. Parsing that into one JSON tree and then into records costs seconds;
// here the document is walked as text instead (core/json_spans.h): the project's own members
// are parsed as a small tree, and its media lists, its timeline and every step of its history
// are read record by record, each record from the text of that record alone. A record whose
// text (white space aside) was read before is that same record again, so the thirty copies of an
// unchanged clip cost one parse and one record, and the history's steps share their unchanged
// records and lists with the project and with each other, as the undo captures of the session
// that saved them did.
//
// A step of the history that cannot be read (wrong JSON types, damaged text inside it) is left
// out, and the project and the other steps open: the history only serves undo, and since every
// save writes it again, one damaged step would otherwise make the file and its backup both
// unreadable. A history whose own frame (the commas and colons of its object and its two lists)
// is damaged keeps the lists read before the damage. The brackets and strings of the whole text,
// and everything outside the history, fail the read as the tree reader does.

struct ProjectDocumentRead {
    // The document, with an empty list or object in place of each of the pieces read record by
    // record ("assets", "audioAssets", "gpsAssets", "timeline", "editHistory"; it keeps the kind
    // of value each had) and every other member as written.
    Json outline;
    Project::Ptr project;
};

// Reads the document `text` in one walk: its project as Project::fromJson reads the whole
// document, except for the history's damaged steps (above). Without `withHistory` the history
// is only stepped over (its steps are then empty): for readers that need only the project. A
// text that is not a well-formed JSON object throws Json::parse_error, like parseJsonText; a
// wrongly typed text, strict flag or strict number outside the history throws
// ProjectFormatError ("Invalid project record"), like Project::fromJson.
ProjectDocumentRead readProjectDocument(std::string_view text, bool withHistory = true);

// `document` (a project's JSON object) made the outline a read of its text gives: an empty list
// or object in place of each piece read record by record.
void reduceToOutline(Json& document);

}  // namespace orvelle
