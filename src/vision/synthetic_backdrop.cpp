// The static part of a demonstration scene: wall, floor grid, furniture and
// signage. Flat shapes on the 1280 x 720 layout; smaller frames show the
// upper-left part, larger ones leave room at the right and bottom.

#include "vision/synthetic_scenes.h"

#include <opencv2/imgproc.hpp>

namespace qv::synthetic {

namespace {

constexpr int kWallBottom = 200;
const cv::Scalar kFloorLine(52, 58, 66);
const cv::Scalar kWall(26, 28, 32);
const cv::Scalar kSkirting(70, 78, 88);
const cv::Scalar kSignText(230, 235, 240);
const cv::Scalar kWarningText(60, 200, 255);
const cv::Scalar kDangerText(80, 80, 240);

bool has(const std::string& key, const char* word) { return key.find(word) != std::string::npos; }

void box(cv::Mat& f, int x, int y, int w, int h, const cv::Scalar& colour)
{
    cv::rectangle(f, cv::Rect(x, y, w, h), colour, cv::FILLED);
}

// A sign: text on a dark plaque with a thin frame.
void sign(cv::Mat& f, const std::string& text, cv::Point origin, double scale = 0.6,
          const cv::Scalar& colour = kSignText)
{
    int baseline = 0;
    const cv::Size size = cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, scale, 1, &baseline);
    const cv::Rect plaque(origin.x - 10, origin.y - size.height - 10, size.width + 20, size.height + baseline + 16);
    box(f, plaque.x, plaque.y, plaque.width, plaque.height, cv::Scalar(18, 20, 24));
    cv::rectangle(f, plaque, cv::Scalar(90, 96, 104), 1);
    cv::putText(f, text, origin, cv::FONT_HERSHEY_SIMPLEX, scale, colour, 1, cv::LINE_AA);
}

void draw_room(cv::Mat& f)
{
    for (int y = kWallBottom; y < f.rows; y += 60)
        cv::line(f, {0, y}, {f.cols, y}, kFloorLine, 1);
    for (int x = 0; x < f.cols; x += 80)
        cv::line(f, {x, kWallBottom}, {x, f.rows}, kFloorLine, 1);
    box(f, 0, 0, f.cols, kWallBottom, kWall);
    cv::line(f, {0, kWallBottom}, {f.cols, kWallBottom}, kSkirting, 2);
}

void draw_piece(cv::Mat& f, Furniture piece)
{
    switch (piece) {
    case Furniture::Desks:
        for (int x : {300, 600, 900}) {
            box(f, x - 90, 250, 180, 50, cv::Scalar(60, 80, 100));      // desk top
            box(f, x - 35, 200, 70, 42, cv::Scalar(30, 30, 30));        // monitor
            box(f, x - 31, 204, 62, 34, cv::Scalar(120, 90, 40));       // screen
            box(f, x - 25, 310, 50, 30, cv::Scalar(50, 50, 55));        // chair
        }
        break;
    case Furniture::ServerVault:
        for (int x = 350; x <= 800; x += 150) {
            box(f, x, 90, 90, 230, cv::Scalar(35, 38, 42));
            for (int y = 110; y < 300; y += 30) {
                cv::line(f, {x + 8, y}, {x + 82, y}, cv::Scalar(60, 64, 70), 1);
                cv::circle(f, {x + 75, y + 12}, 3, (y / 30) % 3 ? cv::Scalar(80, 220, 80) : cv::Scalar(40, 160, 240),
                           cv::FILLED);
            }
        }
        sign(f, "SECURE SERVER VAULT", {440, 72}, 0.7);
        sign(f, "AUTHORIZED LEVEL 3 ONLY", {900, 140}, 0.55, kDangerText);
        break;
    case Furniture::ProductShelves:
        for (int x : {260, 560, 860}) {
            box(f, x, 90, 220, 220, cv::Scalar(55, 60, 70));
            for (int y = 120; y < 300; y += 45)
                for (int i = 0; i < 6; ++i)
                    box(f, x + 10 + i * 35, y, 25, 28, cv::Scalar(90 + i * 20, 120, 200 - i * 20));
        }
        sign(f, "FEATURED ELECTRONICS AISLE 1", {420, 62}, 0.7);
        break;
    case Furniture::Register:
        box(f, 600, 330, 260, 70, cv::Scalar(70, 70, 80));
        box(f, 660, 290, 60, 40, cv::Scalar(30, 30, 30));
        sign(f, "REGISTER 01", {640, 120}, 0.7, kWarningText);
        break;
    case Furniture::StoreEntrance:
    case Furniture::SchoolGate:
        box(f, 470, 90, 340, 110, cv::Scalar(70, 60, 50));
        box(f, 490, 105, 145, 95, cv::Scalar(110, 95, 75));
        box(f, 645, 105, 145, 95, cv::Scalar(110, 95, 75));
        if (piece == Furniture::StoreEntrance)
            sign(f, "MEGASTORE MAIN ENTRANCE", {495, 70}, 0.6);
        else
            sign(f, "OAKRIDGE ACADEMY - MAIN GATE", {470, 70}, 0.6);
        break;
    case Furniture::AssemblyLine:
        box(f, 150, 330, 900, 45, cv::Scalar(60, 65, 70));
        for (int x = 170; x < 1040; x += 60)
            cv::line(f, {x, 330}, {x, 375}, cv::Scalar(40, 40, 45), 2);
        sign(f, "ASSEMBLY LINE ALPHA - PACING 94%", {380, 80}, 0.7, kWarningText);
        break;
    case Furniture::Press:
        box(f, 560, 70, 200, 280, cv::Scalar(40, 90, 140));
        box(f, 590, 230, 140, 40, cv::Scalar(60, 60, 65));
        cv::line(f, {520, 360}, {800, 360}, cv::Scalar(0, 200, 255), 4);
        sign(f, "DANGER: HIGH TONNAGE PRESS", {820, 120}, 0.6, kDangerText);
        break;
    case Furniture::Classroom:
        box(f, 400, 50, 680, 130, cv::Scalar(50, 70, 45));
        cv::putText(f, "f(x) = ax^2 + bx + c  |  Q3 Exam Next Week", {430, 125}, cv::FONT_HERSHEY_SIMPLEX, 0.7,
                    cv::Scalar(235, 240, 235), 1, cv::LINE_AA);
        for (int x : {300, 500, 700, 900})
            box(f, x, 520, 120, 40, cv::Scalar(60, 80, 100));
        sign(f, "CLASSROOM 4B - ADVANCED ALGEBRA", {30, 80}, 0.5);
        break;
    case Furniture::Reception:
        box(f, 560, 330, 360, 70, cv::Scalar(60, 90, 120));
        sign(f, "CONCIERGE & RECEPTION", {600, 120}, 0.65);
        sign(f, "THE GRAND RESORT & TOWERS", {100, 80}, 0.6, cv::Scalar(120, 200, 230));
        break;
    case Furniture::PenthouseDoor:
        box(f, 540, 50, 200, 150, cv::Scalar(45, 50, 60));
        cv::circle(f, {715, 130}, 6, cv::Scalar(40, 40, 220), cv::FILLED);
        sign(f, "RESTRICTED: PENTHOUSE ACCESS", {800, 120}, 0.55, kDangerText);
        break;
    case Furniture::LoadingBays:
        for (int i = 0; i < 3; ++i) {
            box(f, 180 + i * 320, 90, 260, 110, cv::Scalar(70, 75, 80));
            for (int y = 100; y < 200; y += 14)
                cv::line(f, {185 + i * 320, y}, {435 + i * 320, y}, cv::Scalar(55, 60, 65), 1);
        }
        sign(f, "FREIGHT LOADING BAYS 1 - 3", {500, 70}, 0.6, kWarningText);
        break;
    case Furniture::ForkliftLane:
        box(f, 0, 600, 1280, 60, cv::Scalar(20, 150, 200));
        for (int x = 0; x < 1280; x += 80)
            cv::line(f, {x, 660}, {x + 60, 600}, cv::Scalar(20, 20, 20), 8);
        sign(f, "CAUTION: ACTIVE FORKLIFT TRANSIT", {420, 100}, 0.7, kWarningText);
        break;
    case Furniture::DeparturesBoard:
        box(f, 300, 45, 700, 140, cv::Scalar(15, 15, 15));
        cv::putText(f, "TERMINAL 2 DEPARTURES  |  LOCAL TIME 14:32", {320, 80}, cv::FONT_HERSHEY_SIMPLEX, 0.6,
                    cv::Scalar(255, 255, 255), 1, cv::LINE_AA);
        cv::putText(f, "AA 1842  CHICAGO O'HARE   GATE B14   ON TIME", {320, 120}, cv::FONT_HERSHEY_SIMPLEX, 0.55,
                    cv::Scalar(0, 220, 255), 1, cv::LINE_AA);
        cv::putText(f, "DL 0491  LONDON HEATHROW  GATE B16   BOARDING", {320, 155}, cv::FONT_HERSHEY_SIMPLEX, 0.55,
                    cv::Scalar(80, 220, 80), 1, cv::LINE_AA);
        break;
    case Furniture::ScreeningLane:
        box(f, 700, 380, 300, 50, cv::Scalar(90, 90, 95));
        box(f, 620, 300, 50, 160, cv::Scalar(120, 120, 125));
        sign(f, "TSA SCREENING", {1040, 260}, 0.6);
        break;
    case Furniture::CareArea:
        for (int x : {250, 650})
            box(f, x, 300, 220, 70, cv::Scalar(200, 200, 205));
        sign(f, "EMERGENCY TRIAGE & CARE", {420, 60}, 0.7, kDangerText);
        break;
    case Furniture::Dispensary:
        box(f, 880, 280, 300, 90, cv::Scalar(170, 160, 150));
        sign(f, "CENTRAL NARCOTICS DISPENSARY", {840, 150}, 0.55);
        break;
    case Furniture::ChargingBays:
        for (int i = 0; i < 4; ++i) {
            const int x = 180 + i * 250;
            box(f, x, 230, 50, 110, cv::Scalar(60, 120, 40));
            cv::putText(f, "350kW", {x - 6, 225}, cv::FONT_HERSHEY_SIMPLEX, 0.5, cv::Scalar(120, 255, 120), 1,
                        cv::LINE_AA);
        }
        sign(f, "ULTRA-FAST EV CHARGING HUB - BAYS 1-4", {360, 70}, 0.7, cv::Scalar(120, 255, 120));
        break;
    case Furniture::SolarPanels:
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 2; ++j)
                box(f, 140 + i * 200, 220 + j * 110, 170, 90, cv::Scalar(120, 60, 30));
        sign(f, "COMMUNITY SOLAR ARRAY - 2.5 MW", {400, 80}, 0.7, kWarningText);
        break;
    case Furniture::ValetStand:
        box(f, 900, 320, 140, 90, cv::Scalar(40, 60, 90));
        sign(f, "VALET DISPATCH", {905, 300}, 0.5);
        sign(f, "VIP VALET ARRIVAL & STAGING", {380, 80}, 0.7, cv::Scalar(120, 200, 230));
        break;
    }
}

} // namespace

std::vector<Furniture> backdrop_for(const std::string& key)
{
    using F = Furniture;
    if (has(key, "workstation"))
        return {F::Desks};
    if (has(key, "restricted") || has(key, "server"))
        return {F::ServerVault};
    if (has(key, "shelf") || has(key, "retail")) {
        if (has(key, "electronics") || has(key, "shelf"))
            return {F::ProductShelves};
        if (has(key, "checkout"))
            return {F::Register};
        if (has(key, "entrance"))
            return {F::StoreEntrance};
        return {};
    }
    if (has(key, "assembly") || has(key, "factory")) {
        if (has(key, "assembly"))
            return {F::AssemblyLine};
        if (has(key, "machinery"))
            return {F::Press};
        return {};
    }
    if (has(key, "classroom") || has(key, "school")) {
        if (has(key, "classroom"))
            return {F::Classroom};
        if (has(key, "gate"))
            return {F::SchoolGate};
        return {};
    }
    if (has(key, "hotel") || has(key, "lobby") || has(key, "penthouse")) {
        if (has(key, "lobby") || has(key, "entrance"))
            return {F::Reception};
        if (has(key, "penthouse"))
            return {F::PenthouseDoor};
        return {};
    }
    if (has(key, "warehouse") || has(key, "dock")) {
        if (has(key, "dock"))
            return {F::LoadingBays};
        if (has(key, "forklift") || has(key, "hazard"))
            return {F::ForkliftLane};
        return {};
    }
    if (has(key, "transit") || has(key, "concourse") || has(key, "platform") || has(key, "security_queue")) {
        if (has(key, "security") || has(key, "queue"))
            return {F::DeparturesBoard, F::ScreeningLane};
        return {F::DeparturesBoard};
    }
    if (has(key, "hospital") || has(key, "triage") || has(key, "pharmacy")) {
        if (has(key, "pharmacy"))
            return {F::CareArea, F::Dispensary};
        return {F::CareArea};
    }
    if (has(key, "ev_") || has(key, "solar")) {
        if (has(key, "charging") || has(key, "stall"))
            return {F::ChargingBays};
        return {F::SolarPanels};
    }
    if (has(key, "valet") || has(key, "deck"))
        return {F::ValetStand};
    return {};
}

void draw_backdrop(cv::Mat& frame, const std::string& scene_key)
{
    draw_room(frame);
    for (const Furniture piece : backdrop_for(scene_key))
        draw_piece(frame, piece);
}

} // namespace qv::synthetic
