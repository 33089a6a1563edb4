/*
 * Declares the text track style record and four enumerations for its edge, font style, generic
 * font family and window settings. Each enumeration is paired with a table of its protocol
 * strings. The record holds eleven optional fields, which are passed to the JSON record macro in
 * declaration order. The matching source file holds its coding definitions.
 */
#pragma once

#include "Beamwright/Public/Core/CastJSONRecord.hpp"
#include "Beamwright/Public/Core/RawValueTable.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace beamwright {

// How a receiver draws text tracks. Every field is optional and an absent one
// is not sent; colours are RGBA hex text passed on exactly as given, and
// nothing here checks the scale, radius or font family.

enum class CastTextTrackEdgeType : std::uint8_t { none, outline, dropShadow, raised, depressed };
enum class CastTextTrackFontStyle : std::uint8_t { normal, bold, boldItalic, italic };
enum class CastTextTrackFontGenericFamily : std::uint8_t {
  sansSerif,
  monospacedSansSerif,
  serif,
  monospacedSerif,
  casual,
  cursive,
  smallCapitals,
};
// Like the edge type, this starts with `none`, and both tables spell it "NONE".
enum class CastTextTrackWindowType : std::uint8_t { none, normal, roundedCorners };

// Each table lists one raw string per enumerator, in the enumerators' declaration order: 5, 4, 7
// and 3 strings.
template <>
struct RawValueTable<CastTextTrackEdgeType> {
  static constexpr std::array<std::string_view, 5> values{"NONE", "OUTLINE", "DROP_SHADOW", "RAISED", "DEPRESSED"};
};
template <>
struct RawValueTable<CastTextTrackFontStyle> {
  static constexpr std::array<std::string_view, 4> values{"NORMAL", "BOLD", "BOLD_ITALIC", "ITALIC"};
};
template <>
struct RawValueTable<CastTextTrackFontGenericFamily> {
  static constexpr std::array<std::string_view, 7> values{
      "SANS_SERIF", "MONOSPACED_SANS_SERIF", "SERIF", "MONOSPACED_SERIF", "CASUAL", "CURSIVE", "SMALL_CAPITALS"};
};
template <>
struct RawValueTable<CastTextTrackWindowType> {
  static constexpr std::array<std::string_view, 3> values{"NONE", "NORMAL", "ROUNDED_CORNERS"};
};

struct CastTextTrackStyle {
  std::optional<std::string> backgroundColorRGBAHex;
  std::optional<std::string> foregroundColorRGBAHex;
  std::optional<CastTextTrackEdgeType> edgeType;
  std::optional<std::string> edgeColorRGBAHex;
  std::optional<double> fontScale;
  std::optional<CastTextTrackFontStyle> fontStyle;
  std::optional<std::string> fontFamily;
  std::optional<CastTextTrackFontGenericFamily> fontGenericFamily;
  std::optional<std::string> windowColorRGBAHex;
  // A whole number, unlike the fractional fontScale.
  std::optional<std::int64_t> windowRoundedCornerRadius;
  std::optional<CastTextTrackWindowType> windowType;

  // Field-wise equality: styles with the same fields set to the same values are equal, and an
  // absent field differs from any present one.
  bool operator==(const CastTextTrackStyle&) const = default;
  BEAMWRIGHT_PUBLIC_JSON_RECORD(CastTextTrackStyle,
                                (backgroundColorRGBAHex, foregroundColorRGBAHex, edgeType, edgeColorRGBAHex, fontScale,
                                 fontStyle, fontFamily, fontGenericFamily, windowColorRGBAHex,
                                 windowRoundedCornerRadius, windowType))
};

}  // namespace beamwright
