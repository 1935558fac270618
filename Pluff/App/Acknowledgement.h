#pragma once
// The open-source components the application is made of, as the Acknowledgements window lists
// them: the JSON list "Acknowledgements.json" and the licence texts in "Licenses/" of one
// resource folder (":/Acknowledgements" in the program).
//
// The list is a JSON array of objects, read strictly: one entry that lacks a required key
// ("name", "copyright", "license", "licenseFile"), holds a value of the wrong type, an "edition"
// other than "softwareUpdate" and "crashReporter", or a "url" that is no valid address fails the
// whole list. JSON null counts as absent for the optional keys; keys not listed are ignored. The
// order of the file is kept; names are the entries' identities.
//
// Main thread or any thread; nothing is cached.

#include <QString>
#include <QUrl>

#include <optional>
#include <string>
#include <vector>

namespace pluff {

struct Acknowledgement {
    enum class Edition { softwareUpdate, crashReporter };

    QString name;
    QString copyright;
    QString license;
    std::optional<QString> includes;
    std::optional<QUrl> url;
    QString licenseFile;
    std::optional<QString> parent;
    std::optional<Edition> edition;

    bool operator==(const Acknowledgement&) const = default;

    // The resource folder of the program.
    static QString defaultFolder();

    // Parses the list's text; throws pluff::Error("decodingFailed", …).
    static std::vector<Acknowledgement> decode(std::string_view json);
    // Reads "<folder>/Acknowledgements.json"; throws pluff::Error("fileNoSuchFile", …) when it is
    // missing, ("fileReadFailed", …) when unreadable, or as decode() does.
    static std::vector<Acknowledgement> load(const QString& folder);
    // load()'s list, or an empty one on any failure.
    static std::vector<Acknowledgement> list(const QString& folder);

    // "<folder>/Licenses/<licenseFile>" when that file exists.
    std::optional<QString> licensePath(const QString& folder) const;
    // The licence text as strict UTF-8; empty when the file is missing, unreadable or not UTF-8.
    QString licenseText(const QString& folder) const;
    // The label of the link: the address's host (percent-encoded) when it has one, else the
    // whole address.
    QString urlLabel() const;
};

// The entries whose name, licence or parent contains the search with spaces and tabs trimmed
// from both ends (case and accents ignored, in the current locale), in list order; the whole
// list when the trimmed search is empty.
std::vector<Acknowledgement> filteredAcknowledgements(const std::vector<Acknowledgement>& list, const QString& search);
// The first entry of the whole list named exactly `selection`; none for an empty selection.
std::optional<Acknowledgement> selectedAcknowledgement(const std::vector<Acknowledgement>& list, const QString& selection);

} // namespace pluff
