/*
 * Checks CalcularEstadoFila against a table of cases. Each CasoEstado holds the six flags of a
 * board row, in the order listed above the table, together with the expected result, and the one
 * parameterised test compares the two. The cases pin down the precedence: invoicing beats a
 * channel id or a booking, a channel id of "0" counts as none, an unknown room letter passes
 * through, and lower-case "s" flags count as no.
 */
#include "staff/ocupacion/estado_fila.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vivi::staff {
namespace {

// nombre becomes the generated test's name, so it has to stay unique and use only letters, digits
// and underscores.
struct CasoEstado {
    std::string nombre;
    FlagsFila flags;
    EstadoFila esperado;
};

class EstadoFilaTest : public testing::TestWithParam<CasoEstado> {};

TEST_P(EstadoFilaTest, StateFollowsTheRowsFlags) {
    EXPECT_EQ(CalcularEstadoFila(GetParam().flags), GetParam().esperado);
}

// Stands for a row whose room-state flag is missing altogether, as against present but empty.
const std::optional<std::string> kNull;
// This is the only expectation with its second member set. The other cases give just the letter
// and leave that member at its default.
const EstadoFila kChannel{"", true};

// flags: HAB_OCUPADA, TIPORESERVA, CONFIRMADA, POSIBLE, IDRESERVACHANNEL, FACTURADA
INSTANTIATE_TEST_SUITE_P(
    Casos, EstadoFilaTest,
    testing::Values(CasoEstado{"NoRoomStateBookedConfirmed", {kNull, "R", "S", "S", "", ""}, {"K"}},
                    CasoEstado{"NoRoomStateBookedPossible", {kNull, "R", "N", "S", "", ""}, {"W"}},
                    CasoEstado{"NoRoomStateBooked", {kNull, "R", "N", "N", "", ""}, {"R"}},
                    CasoEstado{
                        "NoRoomStateOtherTypeIsItsType", {kNull, "C", "S", "", "", ""}, {"C"}},
                    CasoEstado{"InvoicedType", {"R", "F", "S", "", "", ""}, {"F"}},
                    CasoEstado{"RoomBookedConfirmed", {"R", "R", "S", "N", "", "N"}, {"K"}},
                    CasoEstado{"RoomBookedPossible", {"R", "R", "N", "S", "", "N"}, {"W"}},
                    CasoEstado{"RoomBooked", {"R", "R", "N", "N", "", "N"}, {"R"}},
                    CasoEstado{"Block", {"", "B", "", "", "", ""}, {"B"}},
                    CasoEstado{"RoomOccupied", {"O", "R", "S", "N", "", "N"}, {"O"}},
                    CasoEstado{"OccupiedAllotment", {"P", "C", "N", "N", "", "N"}, {"P"}},
                    CasoEstado{"UnknownLetterPassesThrough", {"X", "R", "N", "N", "", "N"}, {"X"}},
                    CasoEstado{"ChannelOccupied", {"O", "R", "N", "N", "BK-1", "N"}, {"O"}},
                    CasoEstado{"ChannelConfirmed", {"R", "R", "S", "N", "BK-1", "N"}, {"K"}},
                    CasoEstado{"ChannelNotConfirmed", {"R", "R", "N", "S", "BK-1", "N"}, kChannel},
                    CasoEstado{"ChannelIdZeroIsNoChannel", {"R", "R", "N", "N", "0", "N"}, {"R"}},
                    CasoEstado{"InvoicedWinsOverChannel", {"R", "R", "N", "N", "BK-1", "S"}, {"F"}},
                    CasoEstado{"InvoicedWinsOverBooked", {"R", "R", "S", "N", "", "S"}, {"F"}},
                    CasoEstado{"FlagsAreCaseSensitive", {"R", "R", "s", "s", "", "s"}, {"R"}}),
    [](const auto& info) { return info.param.nombre; });

}  // namespace
}  // namespace vivi::staff
