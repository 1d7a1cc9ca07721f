/// <reference path="../Controls/Container.ts" />
/// <reference path="../Controls/Icon.ts" />
/// <reference path="../Controls/Label.ts" />
/// <reference path="../Controls/StatusLine.ts" />
/// <reference path="../Controls/Table.ts" />
/// <reference path="../RemoteCollection/Game.ts" />
/// <reference path="Inventory.ts" />
namespace Marrowlume {
    // The user's own definitions, by name; choosing one offers to delete it.
    export class Definitions extends Container {
        readonly gameChosen = new Event1<Game>();
        readonly statusLine = new StatusLine();

        constructor(games: Game[]) {
            super();
            this.setMargin("0 10px");
            this.statusLine.setTextAlignment("center");
            this.appendChild(this.statusLine);
            const table = new Table();
            table.setMargin("auto");
            table.getElement().style.borderSpacing = "12px 6px";
            table.setHeader(["Icon", "Name", "Executable File", "Identifier File"]);
            const sorted = games.slice().sort((a, b) => compareNames(a.name, b.name));
            for (const game of sorted) {
                const choose = (): void => this.gameChosen.raise(game);
                const row = new TableRow();
                const icon = new Icon(game.iconURL, 256, game.name);
                icon.show("block");
                row.appendChild(linkCell(icon, choose, false));
                let first = true;
                for (const text of [game.name, game.executableFile, game.identifierFile]) {
                    const label = new Label("span");
                    label.setText(text);
                    const cell = linkCell(label, choose, first);
                    cell.getElement().style.overflowWrap = "anywhere";
                    row.appendChild(cell);
                    first = false;
                }
                table.appendChild(row);
            }
            this.appendChild(table);
        }
    }
}
